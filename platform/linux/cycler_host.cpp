// The cycler on the emulated PC of this machine.
#include "cycler.h"
#include "host_main.h"

int main(int argc, char** argv) {
  return vpc::host_main(argc, argv, "cycler", cycler_main);
}
