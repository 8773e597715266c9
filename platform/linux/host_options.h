// The options of the emulated PC on a Linux host. The programs themselves read nothing.
#pragma once

#include <stdint.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "key_names.h"
#include "screenshot_request.h"

namespace vpc {

constexpr uint64_t max_frame_number = 4'294'967'295;  // a 32-bit count: 2 years of frames
constexpr int max_window_scale = 16;
// --record may be given this many times. Each recording holds its encoder's memory (an .mp4's
// is the most: about 0.65 GB headless) and one file being written.
constexpr size_t max_recordings = 8;

struct ScheduledKey {
  uint64_t frame = 0;  // pressed as this retrace begins, released as the next one does
  const KeyInfo* key = nullptr;
};

// What draws the window: chosen by what the machine has, or as asked.
enum class PresenterChoice { automatic, gpu, renderer, surface };
// How the picture looks in the window: sharp pixels, or a VGA monitor's lines and mask.
enum class Look { sharp, crt };

struct HostOptions {
  bool headless = false;
  uint64_t frames = 0;             // end the run after this frame; 0: when the program ends
  std::vector<ScheduledKey> keys;  // in frame order
  std::vector<ScreenshotRequest> screenshots;
  std::vector<std::string> records;  // recordings, each in the format its extension names
  int scale = 0;  // window size as a multiple of 320 x 240; 0: picked from the screen
  bool fullscreen = false;
  bool aspect = true;  // 4:3 with pixels 1.2 times taller than wide; false: square pixels
  PresenterChoice presenter = PresenterChoice::automatic;
  Look look = Look::sharp;
  bool vrr = false;         // a variable-refresh display: each frame presented at its own time
  bool fullscreen_70 = false;  // fullscreen in a 70 Hz (or 140 Hz) mode where there is one
  bool quiet = false;  // no progress line on a terminal
  // Screenshots and videos as --look draws the picture (not the exact frames), at this size;
  // 0 x 0: the window's, or headless the default below.
  bool rendered = false;
  int rendered_w = 0, rendered_h = 0;
};

constexpr int default_rendered_w = 1600, default_rendered_h = 1200;

enum class ParseOutcome { run, help, version, error };

// Where an option has an effect. A window-only option given with --headless is refused rather
// than ignored: whoever asks for a window's size or presenter expects a window.
enum class OptionScope {
  anywhere,
  window,
  // The window's, and a capture's that draws the picture as the window would (see
  // rendered_capture_asked).
  window_or_rendered,
};

// One option, as the parser, --help, the manual pages and the README's table all see it.
// In `value`, runs of capitals are placeholders (FRAME, N) and the rest is typed as written.
// In `summary` and `details`, `text` is typed as written and {WORD} is a placeholder;
// @keys@, @max_frame@, @max_scale@ and @max_recordings@ stand for the key names and limits,
// @window_options@ for the options the table says are a window's.
struct OptionInfo {
  const char* name;     // "--frames"
  const char* alias;    // another spelling ("-h"), or nullptr
  const char* value;    // what follows it ("N"), or nullptr for an option that takes none;
                        // in brackets ("[=SIZE]") one that may follow after '=' or not at all
  OptionScope scope;
  const char* summary;  // for --help: a line or two
  const char* details;  // for the manual and the README: the whole story
  // Records the option in `options`; false with `message` set if the value is wrong.
  bool (*apply)(std::string_view value, HostOptions& options, std::string& message);
  ParseOutcome outcome = ParseOutcome::run;  // help and version end the parse at once
};

// Every option, in the order --help lists them.
std::span<const OptionInfo> host_option_table();

// Whether the options ask for a capture drawn in the window's look, which gives the look's
// options a use without a window.
bool rendered_capture_asked(const HostOptions& options);

// Fills `options` from the command line; on error `message` says what is wrong. It reads
// nothing but the command line and touches no file: whether the files named can be written is
// check_outputs' (output_checks.h), which the host runs after it.
ParseOutcome parse_host_options(int argc, const char* const* argv, HostOptions& options,
                                std::string& message);

}  // namespace vpc
