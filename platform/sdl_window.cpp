#include "sdl_window.h"

#include <stdio.h>

namespace vpc {

int run_in_window(const HostOptions&, const char* program, ProgramEntry, FrameSink*) {
  fprintf(stderr, "%s: the window is not built yet; use --headless\n", program);
  return 1;
}

}  // namespace vpc
