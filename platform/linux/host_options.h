// The options of the emulated PC on a Linux host. The programs themselves read nothing.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "key_names.h"
#include "screenshot_request.h"

namespace vpc {

// --record may be given this many times. Each recording holds its encoder's memory (an .mp4's
// is the most: about 0.65 GB headless) and one file being written.
constexpr size_t max_recordings = 8;

struct ScheduledKey {
  uint64_t frame = 0;  // pressed as this retrace begins, released as the next one does
  const KeyInfo* key = nullptr;
};

struct HostOptions {
  bool headless = false;
  uint64_t frames = 0;             // end the run after this frame; 0: when the program ends
  std::vector<ScheduledKey> keys;  // in frame order
  std::vector<ScreenshotRequest> screenshots;
  std::vector<std::string> records;  // recordings, each in the format its extension names
  int scale = 0;       // window size as a multiple of 320 x 240; 0: picked from the screen
  bool fullscreen = false;
  bool aspect = true;  // 4:3 with pixels 1.2 times taller than wide; false: square pixels
  bool vrr = false;         // a variable-refresh display: each frame presented at its own time
  bool fullscreen_70 = false;  // fullscreen in a 70 Hz (or 140 Hz) mode where there is one
};

enum class ParseOutcome { run, help, version, error };

// Fills `options` from the command line; on error `message` says what is wrong.
ParseOutcome parse_host_options(int argc, const char* const* argv, HostOptions& options,
                                std::string& message);
std::string usage_text(const char* program);

}  // namespace vpc
