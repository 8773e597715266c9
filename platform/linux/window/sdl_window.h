// The window of the emulated PC: its screen and keyboard, through SDL2.
#pragma once

#include <vector>

#include "emulator_session.h"
#include "host_main.h"
#include "host_options.h"

namespace vpc {

// Opens the window, runs the program in it and returns the process exit status. Where no
// display can be opened it says so on stderr and returns non-zero. `sinks` see every frame
// after the window, as in a headless run.
int run_in_window(const HostOptions& options, const char* program, ProgramEntry entry,
                  const std::vector<FrameSink*>& sinks);

}  // namespace vpc
