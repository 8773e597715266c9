// The entry the start-up code calls: the cycler.
#include "cycler.h"

extern "C" [[noreturn]] void program_entry() {
  cycler_main();
}
