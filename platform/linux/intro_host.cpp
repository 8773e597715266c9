// The intro on the emulated PC of this machine.
#include "host_main.h"
#include "intro.h"

int main(int argc, char** argv) { return vpc::host_main(argc, argv, "intro", intro_main); }
