#include "option_text.h"

#include <string_view>
#include <vector>

#include "host_options.h"
#include "run_reference.h"

namespace vpc {
namespace {

constexpr size_t help_width = 79;   // an 80-column terminal, with the cursor's column to spare
constexpr size_t help_indent = 24;  // where each option's summary starts
constexpr size_t help_status_indent = 9;    // where an exit status's meaning starts
constexpr size_t help_variable_indent = 6;  // an environment variable's, below its name
constexpr size_t markdown_width = 100;  // the column documents here keep within

enum class Style { plain, literal, placeholder };

// The options that have an effect only in a window, as marked text: "`--scale`, ... and
// `--look`".
std::string window_options() {
  std::vector<std::string> names;
  for (const OptionInfo& o : host_option_table())
    if (o.scope != OptionScope::anywhere) names.push_back(std::string("`") + o.name + "`");
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// Calls `out(text, style)` for each run of `marked` (see OptionInfo), the @name@ references
// replaced by what they name.
template <typename Out>
void for_each_run(std::string_view marked, Out out) {
  // A reference that stands for marked text itself is written in first.
  constexpr std::string_view window_reference = "@window_options@";
  if (const size_t at = marked.find(window_reference); at != std::string_view::npos) {
    const std::string expanded = std::string(marked.substr(0, at)) + window_options() +
                                 std::string(marked.substr(at + window_reference.size()));
    for_each_run(expanded, out);
    return;
  }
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

// `text` broken into lines of at most `width`, each after the first indented.
std::string wrapped(std::string_view text, size_t first_column, size_t indent,
                    size_t width = help_width) {
  std::string out;
  size_t column = first_column;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (column > indent && column + 1 + word.size() > width) {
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

// Each run is escaped before its font codes are added, or the codes' own backslashes would be
// escaped too.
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
  // True at first because options_roff puts this text right after a newline.
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    // The newline replaces the space. Spaces in typed text are already \~ here, so a literal is
    // never split.
    if (text[i] == ' ' && i > 0 && text[i - 1] == '.') {
      out += '\n';
      line_start = true;
      continue;
    }
    // \& has no width; it only moves the '.' or quote away from the first column, where troff
    // looks for requests.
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
    out += style == Style::literal ? "`" + std::string(run) + "`" : std::string(run);
  });
  return out;
}

// A reference table for --help as the options are laid out: each key, then its text from
// column `indent`, or on a line of its own where the key is longer.
std::string reference_help(std::span<const ReferenceRow> rows, size_t indent) {
  std::string out;
  for (const ReferenceRow& row : rows) {
    std::string line = "  " + plain(row.key);
    const bool own_line = line.size() + 2 > indent;
    if (own_line) line += "\n" + std::string(indent, ' ');
    line.resize(own_line ? line.size() : indent, ' ');
    out += line + wrapped(plain(row.text), indent, indent) + "\n";
  }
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
  text += "\nA value may follow its option after '=', as in --frames=700.\n"
          "\n"
          "Frames are counted from 1 as vertical retraces begin, 70.086 a second.\n"
          "In the window: Alt+Enter or F11 toggles fullscreen, F12 saves a screenshot.\n"
          "\nExit status:\n" +
          reference_help(exit_status_table(), help_status_indent) + "\nEnvironment:\n" +
          reference_help(environment_table(), help_variable_indent) + "\nThe manual: man " DEMOS_MAN_SECTION " " + p;
  // Plain `man intro` opens the introduction to the manual's first section.
  if (p == "intro") text += "  (plain 'man intro' opens the system's intro(1))";
  return text + "\n";
}

// The line after .TP is the tag and what follows is its indented body, hence the newline between
// spelling and details.
std::string options_roff() {
  std::string out;
  for (const OptionInfo& o : host_option_table())
    out += ".TP\n" + roff_spelling(o) + "\n" + roff_text(o.details) + "\n";
  return out;
}

namespace {

// A Markdown list, an item an option, wrapped to the width that documents here keep to.
std::string options_markdown_list(const char* OptionInfo::*text) {
  std::string out;
  for (const OptionInfo& o : host_option_table()) {
    const std::string item = "`" + spelling(o) + "`: " + markdown_text(o.*text);
    out += "- " + wrapped(item, 2, 2, markdown_width) + "\n";
  }
  return out;
}

}  // namespace

static std::string reference_roff(std::span<const ReferenceRow> rows) {
  std::string out;
  for (const ReferenceRow& row : rows) {
    std::string key;
    for_each_run(row.key, [&](std::string_view run, Style style) {
      key += (style == Style::placeholder ? "\\fI" : "\\fB") + roff_escaped(run, true) + "\\fR";
    });
    out += ".TP\n" + key + "\n" + roff_text(row.text) + "\n";
  }
  return out;
}

std::string exit_status_roff() {
  return reference_roff(exit_status_table());
}

std::string environment_roff() {
  return reference_roff(environment_table());
}

std::string options_markdown() {
  return options_markdown_list(&OptionInfo::details);
}

std::string options_markdown_summary() {
  return options_markdown_list(&OptionInfo::summary);
}

static std::string reference_markdown(std::span<const ReferenceRow> rows) {
  std::string out;
  for (const ReferenceRow& row : rows) {
    const std::string item = "`" + plain(row.key) + "`: " + markdown_text(row.text);
    out += "- " + wrapped(item, 2, 2, markdown_width) + "\n";
  }
  return out;
}

std::string exit_status_markdown() {
  return reference_markdown(exit_status_table());
}

std::string environment_markdown() {
  return reference_markdown(environment_table());
}

}  // namespace vpc
