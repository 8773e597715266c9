// Host keys through the window's keymap into what the PC keyboard sends: set-1 codes and the
// BIOS keystrokes, US layout, with modifiers.
#include "sdl_keymap.h"

#include <gtest/gtest.h>

namespace {

using vpc::KeyEvent;
using vpc::KeyModifiers;

// Letters combine in any order and case counts, so "sL" sets shift and caps lock. Other characters
// are skipped, and "" leaves a default KeyModifiers.
KeyModifiers mods(const char* which) {
  KeyModifiers m;
  for (const char* c = which; *c != '\0'; ++c) {
    if (*c == 's') m.shift = true;
    if (*c == 'c') m.ctrl = true;
    if (*c == 'a') m.alt = true;
    if (*c == 'L') m.caps_lock = true;
    if (*c == 'N') m.num_lock = true;
  }
  return m;
}

struct PressCase {
  SDL_Scancode key;
  const char* mods;  // s shift, c ctrl, a alt, L caps lock, N num lock
  uint8_t scan_code;
  // High byte over low byte, as BIOS int 16h returns them: 0x1E61 is scan code 0x1E with 'a'
  // (0x61). It is an int so that -1 can't equal a 16-bit keystroke.
  int keystroke;  // -1: the BIOS queues nothing
};

// Rows for one key differ in modifiers to pin their interplay. Shift and caps lock cancel on a
// letter ("sL" gives 'a' again), while caps lock leaves the digit 1 alone. Shift likewise undoes
// num lock on keypad 8. With alt the low byte is 0, and alt+1 queues high byte 0x78 although its
// scan code stays 0x02.
TEST(SdlKeymap, PressesGiveSetOneCodesAndBiosKeystrokes) {
  const PressCase cases[] = {
      {SDL_SCANCODE_ESCAPE, "", 0x01, 0x011B},   {SDL_SCANCODE_A, "", 0x1E, 0x1E61},
      {SDL_SCANCODE_A, "s", 0x1E, 0x1E41},       {SDL_SCANCODE_A, "L", 0x1E, 0x1E41},
      {SDL_SCANCODE_A, "sL", 0x1E, 0x1E61},      {SDL_SCANCODE_A, "c", 0x1E, 0x1E01},
      {SDL_SCANCODE_A, "a", 0x1E, 0x1E00},       {SDL_SCANCODE_1, "", 0x02, 0x0231},
      {SDL_SCANCODE_1, "s", 0x02, 0x0221},       {SDL_SCANCODE_1, "L", 0x02, 0x0231},
      {SDL_SCANCODE_1, "a", 0x02, 0x7800},       {SDL_SCANCODE_SEMICOLON, "s", 0x27, 0x273A},
      {SDL_SCANCODE_RETURN, "", 0x1C, 0x1C0D},   {SDL_SCANCODE_RETURN, "c", 0x1C, 0x1C0A},
      {SDL_SCANCODE_KP_ENTER, "", 0x1C, 0x1C0D}, {SDL_SCANCODE_BACKSPACE, "", 0x0E, 0x0E08},
      {SDL_SCANCODE_TAB, "", 0x0F, 0x0F09},      {SDL_SCANCODE_TAB, "s", 0x0F, 0x0F00},
      {SDL_SCANCODE_SPACE, "", 0x39, 0x3920},    {SDL_SCANCODE_F1, "", 0x3B, 0x3B00},
      {SDL_SCANCODE_F1, "s", 0x3B, 0x5400},      {SDL_SCANCODE_F1, "c", 0x3B, 0x5E00},
      {SDL_SCANCODE_F1, "a", 0x3B, 0x6800},      {SDL_SCANCODE_F10, "", 0x44, 0x4400},
      {SDL_SCANCODE_UP, "", 0x48, 0x4800},       {SDL_SCANCODE_UP, "N", 0x48, 0x4800},
      {SDL_SCANCODE_KP_8, "", 0x48, 0x4800},     {SDL_SCANCODE_KP_8, "N", 0x48, 0x4838},
      {SDL_SCANCODE_KP_8, "sN", 0x48, 0x4800},   {SDL_SCANCODE_HOME, "", 0x47, 0x4700},
      {SDL_SCANCODE_LEFT, "c", 0x4B, 0x7300},    {SDL_SCANCODE_KP_MINUS, "", 0x4A, 0x4A2D},
      {SDL_SCANCODE_LSHIFT, "s", 0x2A, -1},      {SDL_SCANCODE_RCTRL, "c", 0x1D, -1},
      {SDL_SCANCODE_LALT, "a", 0x38, -1},        {SDL_SCANCODE_F11, "", 0x57, -1},
      {SDL_SCANCODE_1, "c", 0x02, -1},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scancode " << int{c.key} << " with '" << c.mods << "'");
    KeyEvent e;
    // Must be true even for rows with -1: a shift key queues no keystroke but still sends its scan
    // code.
    ASSERT_TRUE(vpc::key_event_for(c.key, true, mods(c.mods), e));
    EXPECT_EQ(e.scan_code, c.scan_code);
    EXPECT_EQ(e.makes_keystroke, c.keystroke >= 0);
    if (c.keystroke >= 0) {
      EXPECT_EQ(e.keystroke, c.keystroke);
    }
  }
}

// A release is the press code with bit 7 set, so escape goes from 0x01 to 0x81. The expected value
// comes from set1_scan_code; the literal codes are pinned by the press table.
TEST(SdlKeymap, ReleasesGiveBreakCodesAndNoKeystroke) {
  for (SDL_Scancode key :
       {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_SPACE, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_DOWN}) {
    KeyEvent e;
    ASSERT_TRUE(vpc::key_event_for(key, false, mods("s"), e));
    EXPECT_EQ(e.scan_code, vpc::set1_scan_code(key) | 0x80);
    EXPECT_FALSE(e.makes_keystroke);
  }
}

// A false return is the whole result here, for presses and for a release alike, so the event isn't
// examined.
TEST(SdlKeymap, KeysThePcLacksSendNothing) {
  KeyEvent e;
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_LGUI, true, mods(""), e));
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_APPLICATION, true, mods(""), e));
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_VOLUMEUP, false, mods(""), e));
}

}  // namespace
