// Prints the emulated PC's options as the manual page's OPTIONS section (roff), as
// docs/options.md's list (markdown) or as the README's (markdown-summary), all made from the
// table --help is made from; and the exit statuses and environment variables likewise.
#include <stdio.h>
#include <string.h>

#include <string>

#include "option_text.h"

int main(int argc, char** argv) {
  const struct {
    const char* mode;
    std::string (*text)();
  } modes[] = {
      {"roff", vpc::options_roff},
      {"roff-exit-status", vpc::exit_status_roff},
      {"roff-environment", vpc::environment_roff},
      {"markdown", vpc::options_markdown},
      {"markdown-summary", vpc::options_markdown_summary},
      {"markdown-exit-status", vpc::exit_status_markdown},
      {"markdown-environment", vpc::environment_markdown},
  };
  const char* mode = argc == 2 ? argv[1] : "";
  for (const auto& m : modes) {
    if (strcmp(mode, m.mode) != 0) continue;
    const std::string text = m.text();
    return fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0 ? 1 : 0;
  }
  fputs("usage: option_docs MODE, MODE one of:", stderr);
  for (const auto& m : modes) fprintf(stderr, " %s", m.mode);
  fputs("\n", stderr);
  return 2;
}
