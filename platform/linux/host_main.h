// The entry of a program's Linux executable: options, then a headless or windowed run.
#pragma once

#include <memory>

#include "host_options.h"
#include "recorder_thread.h"

namespace vpc {

using ProgramEntry = void (*)();

// Everything the options ask to be written (screenshots, recordings), on a thread of its own
// that is fed every frame; null when nothing is to be written.
std::unique_ptr<RecorderThread> start_recording(const HostOptions& options);

int host_main(int argc, char** argv, const char* program, ProgramEntry entry);

}  // namespace vpc
