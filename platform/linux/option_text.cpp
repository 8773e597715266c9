#include "option_text.h"

#include <string_view>

#include "host_options.h"

namespace vpc {
namespace {

constexpr size_t help_width = 79;   // an 80-column terminal, with the cursor's column to spare
constexpr size_t help_indent = 24;  // where each option's summary starts

enum class Style { plain, literal, placeholder };

// Calls `out(text, style)` for each run of `marked` (see OptionInfo), the @name@ references
// replaced by what they name.
template <typename Out>
void for_each_run(std::string_view marked, Out out) {
  Style style = Style::plain;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out(std::string_view(run), style);
    run.clear();
  };
  for (size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    if (c == '`' || (c == '{' && style == Style::plain) ||
        (c == '}' && style == Style::placeholder)) {
      flush();
      style = c == '`'   ? (style == Style::literal ? Style::plain : Style::literal)
              : c == '{' ? Style::placeholder
                         : Style::plain;
    } else if (c == '@') {
      const size_t end = marked.find('@', i + 1);
      const std::string_view name = marked.substr(i + 1, end - i - 1);
      run += name == "keys"             ? std::string(key_name_summary)
             : name == "max_frame"      ? std::to_string(max_frame_number)
             : name == "max_scale"      ? std::to_string(max_window_scale)
             : name == "max_recordings" ? std::to_string(max_recordings)
                                        : "@" + std::string(name) + "@";
      i = end;
    } else {
      run += c;
    }
  }
  flush();
}

std::string plain(std::string_view marked) {
  std::string text;
  for_each_run(marked, [&](std::string_view run, Style) { text += run; });
  return text;
}

// `text` broken into lines of at most help_width, each after the first indented.
std::string wrapped(std::string_view text, size_t first_column, size_t indent) {
  std::string out;
  size_t column = first_column;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (column > indent && column + 1 + word.size() > help_width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

std::string spelling(const OptionInfo& o) {
  std::string s = o.name;
  if (o.alias != nullptr) s += std::string(", ") + o.alias;
  if (o.value != nullptr) s += std::string(o.value[0] == '[' ? "" : " ") + o.value;
  return s;
}

// Text for roff: backslashes escaped; in what is typed, hyphens as hyphens and spaces that
// never break the line.
std::string roff_escaped(std::string_view text, bool typed) {
  std::string out;
  for (char c : text)
    out += c == '\\'           ? "\\e"
           : typed && c == '-' ? "\\-"
           : typed && c == ' ' ? "\\~"
                               : std::string(1, c);
  return out;
}

std::string roff_text(std::string_view marked) {
  std::string text;
  for_each_run(marked, [&](std::string_view run, Style style) {
    text += style == Style::plain
                ? roff_escaped(run, false)
                : (style == Style::literal ? "\\fB" : "\\fI") + roff_escaped(run, true) + "\\fR";
  });
  // One sentence a line, as troff expects, so that it spaces sentences as sentences; and no
  // line that troff would take for a request.
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i > 0 && text[i - 1] == '.') {
      out += '\n';
      line_start = true;
      continue;
    }
    if (line_start && (text[i] == '.' || text[i] == '\'')) out += "\\&";
    out += text[i];
    line_start = false;
  }
  return out;
}

// The option's spelling in roff: what is typed in bold, placeholders (runs of capitals) in
// italics.
std::string roff_spelling(const OptionInfo& o) {
  auto font = [](std::string_view run, bool placeholder) {
    return (placeholder ? "\\fI" : "\\fB") + roff_escaped(run, true) + "\\fR";
  };
  std::string out = font(o.name, false);
  if (o.alias != nullptr) out += ", " + font(o.alias, false);
  if (o.value == nullptr) return out;
  if (o.value[0] != '[') out += ' ';
  const std::string_view value = o.value;
  for (size_t start = 0, end = 0; start < value.size(); start = end) {
    const bool capital = value[start] >= 'A' && value[start] <= 'Z';
    end = start;
    while (end < value.size() && (value[end] >= 'A' && value[end] <= 'Z') == capital) ++end;
    out += font(value.substr(start, end - start), capital);
  }
  return out;
}

std::string markdown_text(std::string_view marked) {
  std::string out;
  for_each_run(marked, [&](std::string_view run, Style style) {
    std::string escaped;
    for (char c : run) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
    out += style == Style::literal ? "`" + escaped + "`" : escaped;
  });
  return out;
}

}  // namespace

std::string usage_text(const char* program) {
  const std::string p = program;
  std::string text = "Usage: " + p + " [options]\nRuns " + p +
                     " on an emulated VGA PC, in a window or headless.\n\n";
  for (const OptionInfo& o : host_option_table()) {
    std::string line = "  " + spelling(o);
    const bool own_line = line.size() + 2 > help_indent;
    if (own_line) line += "\n" + std::string(help_indent, ' ');
    line.resize(own_line ? line.size() : help_indent, ' ');
    text += line + wrapped(plain(o.summary), help_indent, help_indent) + "\n";
  }
  return text +
         "\nA value may follow its option after '=', as in --frames=700.\n"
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
         "SIGTERM 143, SIGHUP 129), with its files finished.\n"
         "\n"
         "The manual: man " DEMOS_MAN_SECTION " " +
         p + "  (section " DEMOS_MAN_SECTION "; plain 'man intro' opens the system's intro(1))\n";
}

std::string options_roff() {
  std::string out;
  for (const OptionInfo& o : host_option_table())
    out += ".TP\n" + roff_spelling(o) + "\n" + roff_text(o.details) + "\n";
  return out;
}

std::string options_markdown() {
  std::string out = "| option | meaning |\n|---|---|\n";
  for (const OptionInfo& o : host_option_table())
    out += "| `" + spelling(o) + "` | " + markdown_text(o.details) + " |\n";
  return out;
}

}  // namespace vpc
