// The entry of a program's Linux executable: options, then a headless or windowed run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame_sink.h"
#include "host_options.h"
#include "program_entry.h"
#include "recorder_thread.h"
#include "rendered_frames.h"

namespace vpc {

// Everything the options ask to be written (screenshots, recordings), on a thread of its own
// that is fed every frame; `recording` stays null when nothing is to be written. False with
// `error` set if a recording cannot be started (a video without its module, say). With
// `rendered`, the screenshots and videos are of the picture it draws.
bool start_recording(const HostOptions& options, std::unique_ptr<RecorderThread>& recording,
                     std::string& error, const RenderedFrames* rendered = nullptr);

// Loads the window's module and runs the program in a window, `sinks` seeing every frame after
// the window, and returns the process exit status.
int run_windowed(const HostOptions& options, const char* program, ProgramEntry entry,
                 const std::vector<FrameSink*>& sinks);

int host_main(int argc, char** argv, const char* program, ProgramEntry entry);

}  // namespace vpc
