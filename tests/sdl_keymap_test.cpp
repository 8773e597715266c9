// Host keys through the window's keymap into what the PC keyboard sends: set-1 codes, the E0
// prefix for the grey keys. The keystrokes are the machine's BIOS's (bios_keyboard_test.cpp).
#include "sdl_keymap.h"

#include <gtest/gtest.h>

namespace {

using vpc::KeyEvent;

TEST(SdlKeymap, PressesGiveSetOneCodesWithThePrefixForGreyKeys) {
  const struct {
    SDL_Scancode key;
    uint8_t scan_code;
    bool extended;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_A, 0x1E, false},
      {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_KP_ENTER, 0x1C, true},
      {SDL_SCANCODE_LCTRL, 0x1D, false},  {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_LALT, 0x38, false},   {SDL_SCANCODE_RALT, 0x38, true},
      {SDL_SCANCODE_KP_8, 0x48, false},   {SDL_SCANCODE_UP, 0x48, true},
      {SDL_SCANCODE_SLASH, 0x35, false},  {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
      {SDL_SCANCODE_F12, 0x58, false},    {SDL_SCANCODE_NONUSHASH, 0x2B, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scancode " << int{c.key});
    KeyEvent e;
    ASSERT_TRUE(vpc::key_event_for(c.key, true, e));
    EXPECT_EQ(e.scan_code, c.scan_code);
    EXPECT_EQ(e.extended, c.extended);
  }
}

TEST(SdlKeymap, ReleasesGiveBreakCodes) {
  for (SDL_Scancode key :
       {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_SPACE, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_DOWN}) {
    KeyEvent down, up;
    ASSERT_TRUE(vpc::key_event_for(key, true, down));
    ASSERT_TRUE(vpc::key_event_for(key, false, up));
    EXPECT_EQ(up.scan_code, down.scan_code | 0x80);
    EXPECT_EQ(up.extended, down.extended);
  }
}

TEST(SdlKeymap, KeysThePcLacksSendNothing) {
  KeyEvent e;
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_LGUI, true, e));
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_APPLICATION, true, e));
  EXPECT_FALSE(vpc::key_event_for(SDL_SCANCODE_VOLUMEUP, false, e));
}

}  // namespace
