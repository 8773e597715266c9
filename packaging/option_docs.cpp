// Prints the emulated PC's options as the manual page's OPTIONS section (roff), as
// docs/options.md's list (markdown) or as the README's (markdown-summary), all made from the
// table --help is made from.
#include <stdio.h>
#include <string.h>

#include <string>

#include "option_text.h"

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  std::string text;
  if (strcmp(mode, "roff") == 0) {
    text = vpc::options_roff();
  } else if (strcmp(mode, "markdown") == 0) {
    text = vpc::options_markdown();
  } else if (strcmp(mode, "markdown-summary") == 0) {
    text = vpc::options_markdown_summary();
  } else {
    fprintf(stderr, "usage: option_docs roff|markdown|markdown-summary\n");
    return 2;
  }
  return fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0 ? 1 : 0;
}
