// Opening a video recording. The codec libraries live in a module of their own that is
// loaded on the first video asked for, so that a run recording none starts as fast as ever.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "frame_sink.h"
#include "video_recorder.h"

namespace vpc {

// Loads the module from `folder` and returns its factory, or null with `error` saying why not
// (and what to install, where a codec library is missing).
OpenVideoRecorderFn load_video_module(const std::string& folder, std::string& error);

// The Debian package that ships the shared library `soname`, by Debian's naming rule: the
// library's name and major version joined, with a hyphen where the name ends in a digit
// (libavcodec.so.59 is in libavcodec59, libsdl2-2.0.so.0 in libsdl2-2.0-0). Empty if `soname`
// is not of the form libNAME.so.N.
std::string package_of_library(std::string_view soname);

// What to tell a user whose video module would not load because of `why` (dlerror's text):
// which of the codec libraries `sonames` (separated by spaces) is missing and the packages to
// install, or empty if `why` names none of them.
std::string missing_library_advice(std::string_view why, std::string_view sonames);

// The module from module_folder(), loaded on the first call; every later call has the first
// one's outcome. A run that records video calls it before it makes any file, so that a module
// that will not load leaves nothing behind.
OpenVideoRecorderFn video_module(std::string& error);

// A recorder writing the format that `path`'s extension names into `fd`, at the live or the
// offline settings (see video_recorder.h), or null with `error` set. Loads the module with
// video_module() if no call has yet.
FrameSink* open_video_recorder(int fd, const std::string& path, bool live,
                               const RenderedFrames* rendered, std::string& error);

// A recording's message `why`, naming the file as the option does: "--record: 'path': why".
std::string record_error(const std::string& path, const std::string& why);

// A video recording of `path` as a file: written to a temporary beside it and renamed into
// place once the video is complete, removed if it never is. Null with `error` set if the
// temporary cannot be made or the module cannot be loaded.
// With `rendered`, of the picture as the look draws it (rendered_frames.h).
std::unique_ptr<FrameSink> open_video_file(const std::string& path, bool live, std::string& error,
                                           const RenderedFrames* rendered = nullptr);

}  // namespace vpc
