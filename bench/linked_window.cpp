// Makes a program that links the window in directly, as the host did before the window became
// a module: the start-up benchmark runs it beside the real program to show what loading SDL and
// the libraries behind it at start costs a headless run.
#include "sdl_window.h"

void* volatile linked_window = reinterpret_cast<void*>(&vpc::run_in_window);
