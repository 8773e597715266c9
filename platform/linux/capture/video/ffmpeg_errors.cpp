#include "ffmpeg_errors.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace vpc {
namespace {

thread_local char last_log[512];

void keep_errors(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  vsnprintf(last_log, sizeof last_log, format, args);
  size_t n = strlen(last_log);
  while (n > 0 && (last_log[n - 1] == '\n' || last_log[n - 1] == ' ')) last_log[--n] = 0;
}

}  // namespace

void keep_ffmpeg_errors() {
  static const bool kept = (av_log_set_callback(keep_errors), true);
  (void)kept;
}

ErrorScope::ErrorScope() {
  last_log[0] = 0;
}

std::string ErrorScope::describe(const std::string& what, int code) {
  std::string why = what;
  if (code < 0) why += ": " + av_error_text(code);
  if (last_log[0] != 0) why += std::string(" (") + last_log + ")";
  return why;
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace vpc
