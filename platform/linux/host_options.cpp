#include "host_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "output_file.h"
#include "record_formats.h"

namespace vpc {
namespace {

constexpr uint64_t max_frame = 4'294'967'295;  // a 32-bit count: 2 years of frames
constexpr int max_scale = 16;

bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
}

static_assert(max_recordings + 3 <= max_temporaries,
              "every recording's temporary, a screenshot's, an F12 one's and a trial file's");

// `extension_size`: that of the one of `extensions` that ends the path, 0 if none does.
bool check_output(const char* option, const std::string& path, size_t extension_size,
                  const std::string& extensions, std::string& message) {
  std::string why;
  const size_t stem = path.size() - extension_size;
  if (path.empty()) {
    message = std::string(option) + ": a file name is missing";
  } else if (extension_size == 0) {
    message = std::string(option) + ": '" + path + "' must end in " + extensions;
  } else if (stem == 0 || path[stem - 1] == '/') {
    message = std::string(option) + ": '" + path + "' has no name before its extension";
  } else if (!can_create_beside(path, why)) {
    message = std::string(option) + ": cannot write '" + path + "': " + why;
  } else {
    return true;
  }
  return false;
}

bool parse_keys(std::string_view list, std::vector<ScheduledKey>& keys, std::string& message) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string_view item =
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    const size_t colon = item.find(':');
    uint64_t frame = 0;
    if (colon == std::string_view::npos ||
        !parse_number(item.substr(0, colon), 1, max_frame, frame)) {
      message = "--keys: '" + std::string(item) + "' is not FRAME:KEY with FRAME from 1 to " +
                std::to_string(max_frame);
      return false;
    }
    const std::string_view name = item.substr(colon + 1);
    const KeyInfo* key = find_key(name);
    if (key == nullptr) {
      message = "--keys: unknown key '" + std::string(name) + "' (known: " + key_name_summary + ")";
      return false;
    }
    keys.push_back({frame, key});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

std::string usage_text(const char* program) {
  std::string p = program;
  return "Usage: " + p +
         " [options]\n"
         "Runs " +
         p +
         " on an emulated VGA PC, in a window or headless.\n"
         "\n"
         "  --headless            no window: a virtual clock, as fast as the machine goes\n"
         "  --frames N            end the run after frame N (exit status 0)\n"
         "  --keys LIST           FRAME:KEY[,FRAME:KEY...]: press KEY as retrace FRAME begins,\n"
         "                        release it at the next; KEY is one of\n"
         "                        " +
         key_name_summary +
         "\n"
         "  --screenshot FRAME:FILE.png\n"
         "                        save frame FRAME as an indexed PNG (repeatable)\n"
         "  --record FILE         record the run (up to " +
         std::to_string(max_recordings) +
         " times); the extension picks the format:\n"
         "                        .gif (every second frame), .webm (VP9, lossless), .mkv\n"
         "                        (FFV1, lossless), .mp4 (H.264, 1600 x 1200)\n"
         "  --scale N             window of N x 320 by N x 240 pixels (1 to 16)\n"
         "  --fullscreen          start in fullscreen\n"
         "  --no-aspect           square pixels (320 x 200 picture) instead of 4:3\n"
         "  --fullscreen-70       fullscreen in the display's 70 Hz (or 140 Hz) mode, where it\n"
         "                        has one: every frame shown for exactly one (two) refreshes\n"
         "  --vrr                 the display refreshes when given a picture (FreeSync, G-Sync):\n"
         "                        present each frame at its own retrace time\n"
         "  --help, --version\n"
         "\n"
         "Frames are counted from 1 as vertical retraces begin, 70.086 a second.\n"
         "In the window: Alt+Enter or F11 toggles fullscreen, F12 saves a screenshot.\n"
         "A headless run needs --frames or --keys. Without --frames it is stopped (status 3)\n"
         "if the program has not ended 1000 frames after the last frame --keys or\n"
         "--screenshot names.\n"
         "\n"
         "Exit status: 0 the program ended, --frames was reached or the window was closed;\n"
         "1 the run failed (a file could not be written, a screenshot's frame was never\n"
         "reached, no display, standard output lost); 2 bad options, before anything runs;\n"
         "3 a headless run that did not end, as above; 128+N stopped by signal N (Ctrl+C 130,\n"
         "SIGTERM 143, SIGHUP 129), with its files finished.\n";
}

ParseOutcome parse_host_options(int argc, const char* const* argv, HostOptions& options,
                                std::string& message) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        has_value = true;
      }
    }
    auto take_value = [&](std::string_view& out) {
      if (has_value) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) {
        message = std::string(arg) + ": a value is missing";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto no_value = [&]() {
      if (has_value) message = std::string(arg) + ": takes no value";
      return !has_value;
    };

    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      return ParseOutcome::help;
    } else if (arg == "--version") {
      return ParseOutcome::version;
    } else if (arg == "--headless") {
      if (!no_value()) return ParseOutcome::error;
      options.headless = true;
    } else if (arg == "--fullscreen") {
      if (!no_value()) return ParseOutcome::error;
      options.fullscreen = true;
    } else if (arg == "--no-aspect") {
      if (!no_value()) return ParseOutcome::error;
      options.aspect = false;
    } else if (arg == "--vrr") {
      if (!no_value()) return ParseOutcome::error;
      options.vrr = true;
    } else if (arg == "--fullscreen-70") {
      if (!no_value()) return ParseOutcome::error;
      options.fullscreen = options.fullscreen_70 = true;
    } else if (arg == "--frames") {
      if (!take_value(v)) return ParseOutcome::error;
      if (!parse_number(v, 1, max_frame, options.frames)) {
        message = "--frames: '" + std::string(v) + "' is not a number from 1 to " +
                  std::to_string(max_frame);
        return ParseOutcome::error;
      }
    } else if (arg == "--scale") {
      uint64_t scale = 0;
      if (!take_value(v)) return ParseOutcome::error;
      if (!parse_number(v, 1, max_scale, scale)) {
        message = "--scale: '" + std::string(v) + "' is not a number from 1 to " +
                  std::to_string(max_scale);
        return ParseOutcome::error;
      }
      options.scale = static_cast<int>(scale);
    } else if (arg == "--keys") {
      if (!take_value(v) || !parse_keys(v, options.keys, message)) return ParseOutcome::error;
    } else if (arg == "--screenshot") {
      if (!take_value(v)) return ParseOutcome::error;
      const size_t colon = v.find(':');
      uint64_t frame = 0;
      if (colon == std::string_view::npos ||
          !parse_number(v.substr(0, colon), 1, max_frame, frame)) {
        message = "--screenshot: '" + std::string(v) +
                  "' is not FRAME:FILE.png with FRAME from 1 to " + std::to_string(max_frame);
        return ParseOutcome::error;
      }
      std::string path(v.substr(colon + 1));
      if (!check_output("--screenshot", path, ends_with_nocase(path, ".png") ? 4 : 0, ".png",
                        message))
        return ParseOutcome::error;
      options.screenshots.push_back({frame, path});
    } else if (arg == "--record") {
      if (!take_value(v)) return ParseOutcome::error;
      const std::string path(v);
      const RecordExtension* extension = record_extension_of(path);
      if (!check_output("--record", path, extension ? extension->extension.size() : 0,
                        record_extension_list(false), message))
        return ParseOutcome::error;
      if (options.records.size() == max_recordings) {
        message = "--record: at most " + std::to_string(max_recordings) + " recordings";
        return ParseOutcome::error;
      }
      for (const std::string& earlier : options.records) {
        if (!same_output(earlier, path)) continue;
        message = "--record: '" + path + "' is given twice" +
                  (earlier == path ? "" : " (also as '" + earlier + "')");
        return ParseOutcome::error;
      }
      options.records.push_back(path);
    } else {
      message = std::string(argv[i]) + ": unknown option (see --help)";
      return ParseOutcome::error;
    }
  }
  if (options.headless && options.frames == 0 && options.keys.empty()) {
    message = "--headless: give --frames or --keys, or nothing would end the run";
    return ParseOutcome::error;
  }
  std::stable_sort(options.keys.begin(), options.keys.end(),
                   [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
  return ParseOutcome::run;
}

}  // namespace vpc
