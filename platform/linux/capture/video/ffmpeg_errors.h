// FFmpeg reports through its log. Nothing it logs is printed: the last error it logged on a
// thread goes into the message of the failure that follows, within an ErrorScope.
#pragma once

#include <string>

namespace vpc {

// Routes FFmpeg's log here; once per process.
void keep_ffmpeg_errors();

// Each step that may fail opens a scope: what FFmpeg logged before it is forgotten.
class ErrorScope {
 public:
  ErrorScope();
  // `what` and FFmpeg's error `code` (if negative), with the last error it logged since the
  // scope began.
  static std::string describe(const std::string& what, int code);
};

std::string av_error_text(int code);

}  // namespace vpc
