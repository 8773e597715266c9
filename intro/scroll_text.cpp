// The line that scrolls through the band: an invitation to call three boards, each with its
// dial-up number, and a farewell. The trailing spaces are the only gap between one pass and the
// next. The numbers are from the 555-01xx range, which never reaches a real line.
#include "intro.h"

constexpr char scroll_text[] =
    "yo d00dz. call these k-rad boards for the phattest files and gfx in town.    "
    "neon abyss 555-0137   "
    "cyber shack 555-0162   "
    "the vault 555-0189    "
    "cu around. . . . . ."
    "                            ";  // 28 spaces

static_assert(sizeof(scroll_text) == scroll_text_length + 1, "the line is 192 characters");

namespace {
constexpr bool every_character_has_a_glyph() {
  for (int i = 0; i < scroll_text_length; ++i) {
    bool found = false;
    for (int g = 0; g < glyph_count; ++g) found = found || glyph_order[g] == scroll_text[i];
    if (!found) return false;
  }
  return true;
}
}  // namespace
static_assert(every_character_has_a_glyph(), "the line uses only characters of the font");
