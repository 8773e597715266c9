#include "host_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <vector>

#include "record_formats.h"

namespace vpc {
namespace {

// The limits that are checked and the limits printed in the messages come from these same two
// constants, so they cannot drift apart.
constexpr uint64_t max_frame = max_frame_number;
constexpr uint64_t max_scale = max_window_scale;

// Accepts decimal digits alone: no sign, no spaces, no hexadecimal. Leading zeros pass, so "007"
// is 7. Both bounds are inclusive. A number that is out of range has already been written to
// `value` when this returns false, so a caller must not use `value` after a failure.
bool parse_number(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  // The largest uint64_t, 18446744073709551615, has 20 digits, so longer text is refused unread,
  // even if it is only padded with zeros.
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Twenty digits can still overflow: 99999999999999999999 comes back with a range error in `ec`
  // and leaves `value` as it was.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Only `s` is folded, so `suffix` must be given in lower case: ".PNG" in `s` matches ".png", but a
// suffix of ".PNG" would match nothing. The folding covers A to Z and nothing else, by adding 32,
// the distance from 'A' to 'a' in ASCII.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
}

// `extension_size`: that of the one of `extensions` that ends the path, 0 if none does. The
// name alone: whether the file can be made there is for check_outputs, after the parse.
bool check_output_name(const char* option, const std::string& path, size_t extension_size,
                       const std::string& extensions, std::string& message) {
  const size_t stem = path.size() - extension_size;
  if (path.empty()) {
    message = std::string(option) + ": a file name is missing";
  } else if (extension_size == 0) {
    message = std::string(option) + ": '" + path + "' must end in " + extensions;
  } else if (stem == 0 || path[stem - 1] == '/') {
    message = std::string(option) + ": '" + path + "' has no name before its extension";
  } else {
    return true;
  }
  return false;
}

// Appends to `keys`, so several --keys options add up. The items before a bad one have been
// appended by the time it is found. Frames may be listed in any order here, because
// parse_host_options sorts them afterwards.
bool parse_keys(std::string_view list, std::vector<ScheduledKey>& keys, std::string& message) {
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    std::string_view item =
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    // As people write lists: "100:esc, 200:q".
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Only the outer spaces are gone by now: "100 :esc" is refused, since "100 " is not all
    // digits. An empty item has no colon and is refused too, which covers an empty list, a doubled
    // comma and a trailing one.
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
    // Tested after the item is stored, so that the last item, which no comma follows, is still
    // taken.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

// A switch that takes no value.
template <bool HostOptions::*flag>
bool set_flag(std::string_view, HostOptions& options, std::string&) {
  // The template argument names the member, so one body serves every plain switch and still has
  // the signature that the table's rows need.
  options.*flag = true;
  return true;
}

// Zero is out of range because options.frames == 0 stands for "no --frames given", both in the
// headless check below and in Session. If the option is repeated, the last one counts.
bool parse_frames(std::string_view v, HostOptions& options, std::string& message) {
  if (parse_number(v, 1, max_frame, options.frames)) return true;
  message =
      "--frames: '" + std::string(v) + "' is not a number from 1 to " + std::to_string(max_frame);
  return false;
}

// As with --frames, 0 is kept for "not given", which is how the headless check tells whether a
// window size was asked for. The range test comes before the cast to int, so a huge number is
// refused and not cut down to a small one.
bool parse_scale(std::string_view v, HostOptions& options, std::string& message) {
  uint64_t scale = 0;
  if (!parse_number(v, 1, max_scale, scale)) {
    message =
        "--scale: '" + std::string(v) + "' is not a number from 1 to " + std::to_string(max_scale);
    return false;
  }
  options.scale = static_cast<int>(scale);
  return true;
}

bool parse_screenshot(std::string_view v, HostOptions& options, std::string& message) {
  const size_t colon = v.find(':');
  uint64_t frame = 0;
  if (colon == std::string_view::npos || !parse_number(v.substr(0, colon), 1, max_frame, frame)) {
    message = "--screenshot: '" + std::string(v) + "' is not FRAME:FILE.png with FRAME from 1 to " +
              std::to_string(max_frame);
    return false;
  }
  std::string path(v.substr(colon + 1));
  if (!check_output_name("--screenshot", path, ends_with_nocase(path, ".png") ? 4 : 0, ".png",
                         message))
    return false;
  options.screenshots.push_back({frame, path});
  return true;
}

bool parse_look(std::string_view v, HostOptions& options, std::string& message) {
  if (v == "sharp" || v == "crt") {
    options.look = v == "crt" ? Look::crt : Look::sharp;
    return true;
  }
  message = "--look: '" + std::string(v) + "' is not sharp or crt";
  return false;
}

bool parse_presenter(std::string_view v, HostOptions& options, std::string& message) {
  static constexpr struct {
    std::string_view name;
    PresenterChoice choice;
  } presenters[] = {{"auto", PresenterChoice::automatic},
                    {"gpu", PresenterChoice::gpu},
                    {"surface", PresenterChoice::surface},
                    {"renderer", PresenterChoice::renderer}};
  // Names match exactly, in lower case. The message after the loop spells them out by hand, so a
  // new row above needs its name added there as well.
  for (const auto& p : presenters) {
    if (p.name != v) continue;
    options.presenter = p.choice;
    return true;
  }
  message = "--presenter: '" + std::string(v) + "' is not auto, gpu, surface or renderer";
  return false;
}

bool parse_rendered(std::string_view v, HostOptions& options, std::string& message) {
  options.rendered = true;
  if (v.empty()) return true;
  const size_t x = v.find('x');
  uint64_t w = 0, h = 0;
  // Even, for the videos' halved chroma; within what an OpenGL of any size draws.
  if (x != std::string_view::npos && parse_number(v.substr(0, x), 320, 7680, w) &&
      parse_number(v.substr(x + 1), 240, 5760, h) && w * 3 == h * 4 && w % 2 == 0 &&
      h % 2 == 0) {
    options.rendered_w = static_cast<int>(w);
    options.rendered_h = static_cast<int>(h);
    return true;
  }
  message = "--rendered: '" + std::string(v) +
            "' is not WIDTHxHEIGHT of 4:3, both even, from 320x240 to 7680x5760 (as 1440x1080)";
  return false;
}

bool parse_record(std::string_view v, HostOptions& options, std::string& message) {
  const std::string path(v);
  const RecordExtension* extension = record_extension_of(path);
  if (!check_output_name("--record", path, extension ? extension->extension.size() : 0,
                         record_extension_list(false), message))
    return false;
  if (options.records.size() == max_recordings) {
    message = "--record: at most " + std::to_string(max_recordings) + " recordings";
    return false;
  }
  options.records.push_back(path);
  return true;
}

constexpr OptionScope anywhere = OptionScope::anywhere;
constexpr OptionScope window = OptionScope::window;
constexpr OptionScope window_or_rendered = OptionScope::window_or_rendered;

// Every option: adding one is one row here, with where it has an effect and the code that
// records it.
constexpr OptionInfo option_table[] = {
    {"--headless", nullptr, nullptr, anywhere,
     "no window: a virtual clock, as fast as the machine goes",
     "No window: a deterministic virtual clock, as fast as the machine goes; the same command "
     "gives the same frames, byte for byte. A headless run needs `--frames` or `--keys`, or "
     "nothing would end it. With `--keys` and no `--frames`, a run whose program has not ended "
     "1000 frames (about 14 seconds of its time) after the last frame that `--keys` or "
     "`--screenshot` names is stopped with exit status 3. The window's own options, "
     "@window_options@, are refused with it.",
     set_flag<&HostOptions::headless>},
    {"--frames", nullptr, "N", anywhere, "end the run after frame N (exit status 0)",
     "End the run after frame {N} (1 to @max_frame@), with exit status 0.", parse_frames},
    {"--keys", nullptr, "LIST", anywhere,
     "FRAME:KEY[,FRAME:KEY...]: press KEY as retrace FRAME begins, release it at the next; "
     "KEY is one of @keys@",
     "Pairs {FRAME}:{KEY}, separated by commas, as in `100:space,200:esc`: press {KEY} as "
     "retrace {FRAME} begins and release it as the next one begins. {KEY} is one of @keys@, in "
     "either case.",
     [](std::string_view v, HostOptions& o, std::string& m) { return parse_keys(v, o.keys, m); }},
    {"--screenshot", nullptr, "FRAME:FILE.png", anywhere,
     "save frame FRAME as an indexed PNG (repeatable)",
     "Save frame {FRAME} as an 8-bit indexed PNG whose palette is the DAC's (6-bit values "
     "widened to 8 bits as `(v << 2) | (v >> 4)`): 1600 x 1200, every pixel a 5 x 6 block, so "
     "that any viewer shows the 4:3 picture; with `--no-aspect`, the 320 x 200 pixels "
     "themselves, with a pHYs chunk for the 5:6 pixel shape. May be given more than once; "
     "works in the window too.",
     parse_screenshot},
    {"--record", nullptr, "FILE", anywhere,
     "record the run (up to @max_recordings@ times); the extension picks the format: .gif "
     "(every second frame), .webm (VP9, lossless), .mkv (FFV1, lossless), .mp4 (H.264, 1600 x "
     "1200)",
     "Record the run, in the window or headless; the extension chooses the format: `.gif`, an "
     "animated GIF that loops forever, holding every second frame, 640 x 480 (each pixel 2 "
     "wide, its rows repeated 2 or 3 times), or 320 x 200 with `--no-aspect`; `.webm`, lossless VP9 in "
     "RGB, the smallest exact file, which browsers play; `.mkv`, lossless FFV1, every frame a "
     "key frame, for editing; `.mp4`, H.264 at 1600 x 1200 (each pixel 5 x 6), for video "
     "sites, editors and phones. May be given up to @max_recordings@ times, for several files "
     "from one run.",
     parse_record},
    {"--scale", nullptr, "N", window, "window of N x 320 by N x 240 pixels (1 to @max_scale@)",
     "Open a window of {N} x 320 by {N} x 240 pixels (1 to @max_scale@); one larger than the "
     "screen is reduced to the largest that fits, and said so on standard error.",
     parse_scale},
    {"--fullscreen", nullptr, nullptr, window, "start in fullscreen", "Start in fullscreen.",
     set_flag<&HostOptions::fullscreen>},
    {"--no-aspect", nullptr, nullptr, anywhere,
     "square pixels instead of 4:3, in the window and in screenshots and GIFs (320 x 200)",
     "Square pixels: a 320 x 200 picture instead of the 4:3 one, in the window, the "
     "screenshots and the GIFs (videos say 4:3 either way).",
     [](std::string_view, HostOptions& o, std::string&) {
       o.aspect = false;
       return true;
     }},
    {"--look", nullptr, "LOOK", window_or_rendered,
     "sharp: sharp pixels (the default); crt: a VGA monitor's scan lines and mask (needs "
     "OpenGL and a window 800 pixels high or more)",
     "How the window shows the picture: {LOOK} is `sharp` (the default), which enlarges each "
     "pixel to a sharp block, or `crt`, which shows a VGA monitor's 400 double-scanned lines "
     "and its mask, filling the same box. It needs OpenGL and a picture at least 2 device "
     "pixels a line (a window 800 high); in a smaller window it shows sharp, and says so once "
     "on standard error. Without `--scale` the window opens at the largest size that fits the "
     "screen and is tall enough for it. Screenshots, F12 and recordings are the exact frames "
     "whatever the look, unless `--rendered` is given.",
     parse_look},
    {"--rendered", nullptr, "[=WIDTHxHEIGHT]", anywhere,
     "screenshots, F12 and videos as --look draws the picture, at the window's size (headless: "
     "1600x1200, or WIDTHxHEIGHT)",
     "Screenshots, F12 and video recordings show the picture as `--look` draws it rather than "
     "the exact frames: in the window at the window's picture size and in the look it shows "
     "(sharp where it cannot show crt), headless at 1600 x 1200 or at {WIDTH}x{HEIGHT}, any 4:3 "
     "size with both even (as `--rendered=1440x1080`). In the window `--screenshot` and videos "
     "keep the size it opened at through resizes and fullscreen. Headless, "
     "the look is drawn by OpenGL ES without a display (EGL on Mesa's surfaceless platform); a "
     "run where no such context can be made fails before it writes anything. GIFs stay exact; "
     "not with `--no-aspect`.",
     parse_rendered},
    {"--presenter", nullptr, "WHICH", window,
     "what draws the window: auto (the default) takes OpenGL where it runs on a GPU (or for "
     "--look crt), else SDL's window surface (or SDL's renderer where "
     "SDL_FRAMEBUFFER_ACCELERATION asks); gpu, surface or renderer force one",
     "What draws the window: {WHICH} is `auto`, `gpu`, `surface` or `renderer`. `auto` (the "
     "default) takes OpenGL (3.3 core, or OpenGL ES 3.0) where it runs on a GPU; where OpenGL "
     "is drawn on the CPU (Mesa's llvmpipe or softpipe, SwiftShader, as under Xvfb) it takes "
     "SDL's window surface, which costs less CPU there, or SDL's renderer when "
     "`SDL_FRAMEBUFFER_ACCELERATION` asks for it. `--look crt` takes OpenGL wherever a context "
     "can be made. `gpu`, `surface` and `renderer` force one.",
     parse_presenter},
    {"--fullscreen-70", nullptr, nullptr, window,
     "fullscreen in the display's 70 Hz (or 140 Hz) mode, where it has one",
     "Start in fullscreen, in the display's 70 Hz mode (or else its 140 Hz one) where it has "
     "one, so that every frame is shown for exactly one refresh (or two); without such a mode "
     "the program says so and uses the display's own.",
     [](std::string_view, HostOptions& o, std::string&) {
       o.fullscreen = o.fullscreen_70 = true;
       return true;
     }},
    {"--vrr", nullptr, nullptr, window, "a variable-refresh display: each frame at its retrace time",
     "The display refreshes when it is given a picture (variable refresh): present each frame "
     "at its own retrace time. SDL cannot tell such a display from another.",
     set_flag<&HostOptions::vrr>},
    {"--quiet", nullptr, nullptr, anywhere, "no progress line on the terminal in a headless run",
     "No progress line. A headless run that records, or runs longer than a second, otherwise "
     "shows one on standard error while that is a terminal: frames done, frames a second, the "
     "bytes written and, with `--frames`, how far along it is and the time left.",
     set_flag<&HostOptions::quiet>},
    {"--help", "-h", nullptr, anywhere, "print this help and exit",
     "Print a summary of the options and exit.", nullptr, ParseOutcome::help},
    {"--version", nullptr, nullptr, anywhere, "print the version and exit", "Print the version and exit.",
     nullptr, ParseOutcome::version},
};

// Matches whole names only, with no abbreviations. The alias is tested for null first, because
// comparing a string_view with a null pointer is undefined. The result points into the static
// table and stays valid for the life of the process.
const OptionInfo* find_option(std::string_view name) {
  for (const OptionInfo& o : option_table)
    if (name == o.name || (o.alias != nullptr && name == o.alias)) return &o;
  return nullptr;
}

// Letters to change, add or remove to make `a` into `b`.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option an unknown one was most likely meant to be: the one whose name it begins, or a
// slip of two letters at most; nullptr if none is near.
const OptionInfo* nearest_option(std::string_view typed) {
  const OptionInfo* nearest = nullptr;
  size_t best = 3;
  const OptionInfo* extended = nullptr;
  int extensions = 0;
  for (const OptionInfo& o : option_table) {
    const std::string_view name = o.name;
    const size_t d = edit_distance(typed, name);
    if (d < best) {
      best = d;
      nearest = &o;
    }
    if (typed.size() >= 4 && name.substr(0, typed.size()) == typed) {
      extended = &o;
      ++extensions;
    }
  }
  return extensions == 1 ? extended : nearest;
}

}  // namespace

// The span refers to the static table itself, so it may be kept for as long as the process runs.
std::span<const OptionInfo> host_option_table() {
  return option_table;
}

bool rendered_capture_asked(const HostOptions& options) {
  // --rendered's screenshots and videos are drawn in the look headless too.
  return options.rendered;
}

ParseOutcome parse_host_options(int argc, const char* const* argv, HostOptions& options,
                                std::string& message) {
  bool given[std::size(option_table)] = {};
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
    const OptionInfo* option = find_option(arg);
    if (option == nullptr) {
      // The programs take no file or word of their own, so a bare word is a slip too.
      const OptionInfo* meant = arg.size() > 1 && arg[0] == '-' ? nearest_option(arg) : nullptr;
      message = arg.size() > 1 && arg[0] == '-'
                    ? std::string(argv[i]) + ": unknown option" +
                          (meant ? std::string(" (did you mean ") + meant->name + "?)" : "")
                    : "'" + std::string(argv[i]) + "': unexpected argument (options begin with --)";
      return ParseOutcome::error;
    }
    given[option - option_table] = true;
    if (option->value == nullptr && has_value) {
      message = std::string(arg) + ": takes no value";
      return ParseOutcome::error;
    }
    if (option->value != nullptr && option->value[0] != '[' && !has_value) {
      if (i + 1 >= argc) {
        message = std::string(arg) + ": a value is missing";
        return ParseOutcome::error;
      }
      value = argv[++i];
    }
    if (option->outcome != ParseOutcome::run) return option->outcome;
    if (!option->apply(value, options, message)) return ParseOutcome::error;
  }
  if (options.headless) {
    if (options.frames == 0 && options.keys.empty()) {
      message = "--headless: give --frames or --keys, or nothing would end the run";
      return ParseOutcome::error;
    }
    for (size_t i = 0; i < std::size(option_table); ++i) {
      const OptionScope scope = option_table[i].scope;
      if (!given[i] || scope == OptionScope::anywhere ||
          (scope == OptionScope::window_or_rendered && rendered_capture_asked(options)))
        continue;
      message = std::string(option_table[i].name) + ": there is no window with --headless";
      return ParseOutcome::error;
    }
  }
  if (options.rendered && !options.aspect) {
    message = "--rendered: draws the 4:3 picture; not with --no-aspect";
    return ParseOutcome::error;
  }
  if (options.rendered) {
    for (const std::string& path : options.records) {
      if (record_extension_of(path)->video) continue;
      message = "--rendered: '" + path + "': a GIF holds the exact frames only";
      return ParseOutcome::error;
    }
  }
  if (options.look == Look::crt && (options.presenter == PresenterChoice::surface ||
                                    options.presenter == PresenterChoice::renderer)) {
    message = "--look crt: only OpenGL draws it; use --presenter gpu or auto";
    return ParseOutcome::error;
  }
  std::stable_sort(options.keys.begin(), options.keys.end(),
                   [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
  return ParseOutcome::run;
}

}  // namespace vpc
