// Prints the machine's key table as the page's script takes it: an object from each key's
// KeyboardEvent.code to its number (the set-1 make code, 100h for the E0 prefix). The build
// writes it into index.html, so that the page and the window send the same codes.
#include <stdio.h>

#include <string>

#include "key_names.h"

int main() {
  std::string text = "{";
  size_t line_start = 0;
  for (const vpc::KeyInfo& key : vpc::key_table()) {
    char entry[64];
    snprintf(entry, sizeof entry, "%s: 0x%02X,", key.code, vpc::key_number(key));
    if (text.size() - line_start + 1 + std::string(entry).size() > 96) {
      text += "\n   ";
      line_start = text.size() - 4;
    }
    text += std::string(" ") + entry;
  }
  text += "\n  }";
  return fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0 ? 1 : 0;
}
