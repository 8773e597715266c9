// The entry of a program's Linux executable: options, then a headless or windowed run.
#pragma once

#include <memory>
#include <string>

#include "host_options.h"
#include "recorder_thread.h"

namespace vpc {

using ProgramEntry = void (*)();

// Everything the options ask to be written (screenshots, recordings), on a thread of its own
// that is fed every frame; `recording` stays null when nothing is to be written. False with
// `error` set if a recording cannot be started (a video without its module, say).
bool start_recording(const HostOptions& options, std::unique_ptr<RecorderThread>& recording,
                     std::string& error);

int host_main(int argc, char** argv, const char* program, ProgramEntry entry);

}  // namespace vpc
