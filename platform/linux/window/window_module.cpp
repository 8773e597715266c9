// The window module's one export, called by the host once it has loaded the module.
#include <stdio.h>

#include "sdl_window.h"

extern "C" __attribute__((visibility("default"))) int demos_run_in_window(
    int abi, const vpc::HostOptions* options, const char* program, vpc::WindowHost* host) {
  if (abi != vpc::window_module_abi) {
    fprintf(stderr, "%s: %s is from another build of the program\n", program,
            vpc::window_module_file);
    return 1;
  }
  return vpc::run_in_window(*options, program, *host);
}
