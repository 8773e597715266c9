// The keyboard as one: every host sends the set-1 codes of the machine's key table, and the
// machine's BIOS makes the keystrokes from them (shift, ctrl, alt and the locks included), so
// the window and the page give the same keystroke for every key and chord.
#include "bios_keyboard.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "key_names.h"
#include "keyboard.h"
#include "sdl_keymap.h"

namespace {

using vpc::KeyEvent;

// How a host turns a key (by KeyboardEvent.code) going down or up into what the machine gets.
using Host = std::function<bool(const std::string& code, bool pressed, KeyEvent& event)>;

bool machine_table(const std::string& code, bool pressed, KeyEvent& event) {
  const vpc::KeyInfo* key = vpc::find_key_by_code(code);
  if (key == nullptr) return false;
  event = pressed ? vpc::press_event(*key) : vpc::release_event(*key);
  return true;
}

bool window(const std::string& code, bool pressed, KeyEvent& event) {
  for (SDL_Scancode sc : vpc::mapped_scancodes()) {
    const vpc::KeyInfo* key = vpc::pc_key(sc);
    if (key != nullptr && code == key->code) return vpc::key_event_for(sc, pressed, event);
  }
  return false;
}

// The page's key table as the build wrote it into the key module it joins into the page's
// script; empty if the page was not built.
std::map<std::string, int> page_table() {
  std::ifstream in(DEMOS_WEB_KEYS_MODULE);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const size_t start = page.find("const scan_codes = {");
  if (start == std::string::npos) return {{"(no table in the page)", -1}};
  const size_t end = page.find('}', start);
  const std::string table = page.substr(start, end - start);
  std::map<std::string, int> codes;
  const std::regex entry(R"(([A-Za-z0-9]+): 0x([0-9A-Fa-f]+))");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry);
       it != std::sregex_iterator(); ++it)
    codes[(*it)[1]] = std::stoi((*it)[2], nullptr, 16);
  return codes;
}

Host page_host(const std::map<std::string, int>& table) {
  return [table](const std::string& code, bool pressed, KeyEvent& event) {
    const auto it = table.find(code);
    if (it == table.end()) return false;
    event = vpc::key_event_from_number(it->second | (pressed ? 0 : vpc::key_number_release));
    return true;
  };
}

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The keystroke the machine queues for `chord` (keys pressed in turn and held, the last one
// the key) after the lock keys of `locks` were each pressed and let go; -1 for none.
int keystroke_through(const Host& host, const char* locks, const char* chord) {
  vpc::Keyboard keyboard;
  const auto send = [&](const std::string& code, bool pressed) {
    KeyEvent e;
    if (!host(code, pressed, e)) ADD_FAILURE() << "the host has no key " << code;
    keyboard.event(e);
    keyboard.edge_passed();  // a frame of the machine's clock, so that a release may go
    keyboard.edge_passed();
  };
  for (const std::string& lock : words(locks)) {
    send(lock, true);
    send(lock, false);
  }
  for (const std::string& key : words(chord)) send(key, true);
  return keyboard.keystroke_waiting() ? keyboard.take_keystroke() : -1;
}

struct Case {
  const char* locks;  // lock keys pressed and let go first
  const char* chord;  // keys held, in the order pressed; the last one is the key
  int keystroke;      // -1: the BIOS queues nothing
};

constexpr Case cases[] = {
    {"", "Escape", 0x011B},
    {"", "KeyA", 0x1E61},
    {"", "ShiftLeft KeyA", 0x1E41},
    {"", "ShiftRight KeyA", 0x1E41},
    {"CapsLock", "KeyA", 0x1E41},
    {"CapsLock", "ShiftLeft KeyA", 0x1E61},
    {"CapsLock CapsLock", "KeyA", 0x1E61},
    {"", "ControlLeft KeyA", 0x1E01},
    {"", "ControlRight KeyA", 0x1E01},
    {"", "AltLeft KeyA", 0x1E00},
    {"", "AltRight KeyA", 0x1E00},
    {"CapsLock", "AltLeft KeyA", 0x1E00},
    {"", "Digit1", 0x0231},
    {"", "ShiftLeft Digit1", 0x0221},
    {"CapsLock", "Digit1", 0x0231},
    {"", "AltLeft Digit1", 0x7800},
    {"", "ControlLeft Digit1", -1},
    {"", "ControlLeft Digit2", 0x0300},
    {"", "ShiftLeft Semicolon", 0x273A},
    {"", "Enter", 0x1C0D},
    {"", "ControlLeft Enter", 0x1C0A},
    {"", "NumpadEnter", 0x1C0D},
    {"", "Backspace", 0x0E08},
    {"", "Tab", 0x0F09},
    {"", "ShiftLeft Tab", 0x0F00},
    {"", "Space", 0x3920},
    {"", "AltLeft Space", 0x3920},
    {"", "F1", 0x3B00},
    {"", "ShiftLeft F1", 0x5400},
    {"", "ControlRight F1", 0x5E00},
    {"", "AltLeft F1", 0x6800},
    {"", "F10", 0x4400},
    {"", "F11", -1},
    {"", "F12", -1},
    {"", "ArrowUp", 0x4800},
    {"NumLock", "ArrowUp", 0x4800},
    {"", "Numpad8", 0x4800},
    {"NumLock", "Numpad8", 0x4838},
    {"NumLock", "ShiftLeft Numpad8", 0x4800},
    {"", "ShiftLeft Numpad8", 0x4838},
    {"NumLock", "NumpadDecimal", 0x532E},
    {"", "Home", 0x4700},
    {"", "ControlLeft ArrowLeft", 0x7300},
    {"", "ControlLeft Home", 0x7700},
    {"", "NumpadSubtract", 0x4A2D},
    {"", "NumpadAdd", 0x4E2B},
    {"", "NumpadMultiply", 0x372A},
    {"", "NumpadDivide", 0x352F},
    {"", "ShiftLeft NumpadDivide", 0x352F},
    {"", "ShiftLeft", -1},
    {"", "ControlRight", -1},
    {"", "AltLeft", -1},
    {"", "CapsLock", -1},
};

void expect_every_case(const Host& host, const char* name) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << name << ": '" << c.chord << "' after '" << c.locks << "'");
    EXPECT_EQ(keystroke_through(host, c.locks, c.chord), c.keystroke);
  }
}

TEST(BiosKeyboard, EveryKeyAndChordGivesTheBiosKeystroke) {
  expect_every_case(machine_table, "the machine's table");
}

TEST(BiosKeyboard, TheWindowGivesTheSameKeystrokes) {
  expect_every_case(window, "the window");
}

TEST(BiosKeyboard, ThePageGivesTheSameKeystrokes) {
  const std::map<std::string, int> table = page_table();
  if (table.empty()) GTEST_SKIP() << "the page was not built (no emscripten)";
  expect_every_case(page_host(table), "the page");
}

TEST(BiosKeyboard, ThePagesTableIsTheMachines) {
  const std::map<std::string, int> table = page_table();
  if (table.empty()) GTEST_SKIP() << "the page was not built (no emscripten)";
  std::map<std::string, int> machine;
  for (const vpc::KeyInfo& key : vpc::key_table()) machine[key.code] = vpc::key_number(key);
  EXPECT_EQ(table, machine);
}

TEST(BiosKeyboard, EveryMachineKeyHasAWindowKeyAndBack) {
  for (const vpc::KeyInfo& key : vpc::key_table()) {
    KeyEvent e;
    EXPECT_TRUE(window(key.code, true, e)) << key.code << " has no SDL scancode";
    EXPECT_EQ(e.scan_code, key.scan_code) << key.code;
    EXPECT_EQ(e.extended, key.extended) << key.code;
  }
  for (SDL_Scancode sc : vpc::mapped_scancodes())
    EXPECT_NE(vpc::pc_key(sc), nullptr) << "scancode " << int{sc} << " names no machine key";
}

// What a PC's BIOS does with the codes themselves, beyond the table.
TEST(BiosKeyboard, LocksTurnOverOnceWhileTheirKeyRepeats) {
  vpc::BiosKeyboard bios;
  uint16_t k = 0;
  for (int repeat = 0; repeat < 3; ++repeat) EXPECT_FALSE(bios.receive(0x3A, false, k));
  EXPECT_FALSE(bios.receive(0xBA, false, k));
  EXPECT_TRUE(bios.caps_lock());
  EXPECT_TRUE(bios.receive(0x1E, false, k));
  EXPECT_EQ(k, 0x1E41);
  EXPECT_TRUE(bios.receive(0x1E, false, k));  // the key repeats: another keystroke
  EXPECT_EQ(k, 0x1E41);
}

TEST(BiosKeyboard, AModifierHeldTwiceStaysUntilBothAreUp) {
  vpc::BiosKeyboard bios;
  uint16_t k = 0;
  bios.receive(0x2A, false, k);  // left shift down
  bios.receive(0x36, false, k);  // right shift down
  bios.receive(0xAA, false, k);  // left shift up
  EXPECT_TRUE(bios.shift());
  bios.receive(0xB6, false, k);
  EXPECT_FALSE(bios.shift());
  bios.receive(0x1D, true, k);   // right ctrl down
  bios.receive(0x9D, false, k);  // left ctrl up: the right one still holds
  EXPECT_TRUE(bios.ctrl());
  bios.receive(0x2A, true, k);  // the shift an enhanced keyboard fakes around a grey key
  EXPECT_FALSE(bios.shift());
}

}  // namespace
