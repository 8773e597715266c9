// The entry the start-up code calls: the intro.
#include "intro.h"

extern "C" [[noreturn]] void program_entry() {
  intro_main();
}
