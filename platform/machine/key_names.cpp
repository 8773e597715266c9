#include "key_names.h"

#include <string.h>

#include <algorithm>

namespace vpc {
namespace {

// Set-1 make codes (IBM PC/AT keyboard, US layout), by the key's place on the keyboard.
constexpr KeyInfo keys[] = {
    {"esc", "Escape", 0x01, false},
    {"1", "Digit1", 0x02, false},
    {"2", "Digit2", 0x03, false},
    {"3", "Digit3", 0x04, false},
    {"4", "Digit4", 0x05, false},
    {"5", "Digit5", 0x06, false},
    {"6", "Digit6", 0x07, false},
    {"7", "Digit7", 0x08, false},
    {"8", "Digit8", 0x09, false},
    {"9", "Digit9", 0x0A, false},
    {"0", "Digit0", 0x0B, false},
    {nullptr, "Minus", 0x0C, false},
    {nullptr, "Equal", 0x0D, false},
    {"backspace", "Backspace", 0x0E, false},
    {"tab", "Tab", 0x0F, false},
    {"q", "KeyQ", 0x10, false},
    {"w", "KeyW", 0x11, false},
    {"e", "KeyE", 0x12, false},
    {"r", "KeyR", 0x13, false},
    {"t", "KeyT", 0x14, false},
    {"y", "KeyY", 0x15, false},
    {"u", "KeyU", 0x16, false},
    {"i", "KeyI", 0x17, false},
    {"o", "KeyO", 0x18, false},
    {"p", "KeyP", 0x19, false},
    {nullptr, "BracketLeft", 0x1A, false},
    {nullptr, "BracketRight", 0x1B, false},
    {"enter", "Enter", 0x1C, false},
    {nullptr, "NumpadEnter", 0x1C, true},
    {nullptr, "ControlLeft", 0x1D, false},
    {nullptr, "ControlRight", 0x1D, true},
    {"a", "KeyA", 0x1E, false},
    {"s", "KeyS", 0x1F, false},
    {"d", "KeyD", 0x20, false},
    {"f", "KeyF", 0x21, false},
    {"g", "KeyG", 0x22, false},
    {"h", "KeyH", 0x23, false},
    {"j", "KeyJ", 0x24, false},
    {"k", "KeyK", 0x25, false},
    {"l", "KeyL", 0x26, false},
    {nullptr, "Semicolon", 0x27, false},
    {nullptr, "Quote", 0x28, false},
    {nullptr, "Backquote", 0x29, false},
    {nullptr, "ShiftLeft", 0x2A, false},
    {nullptr, "Backslash", 0x2B, false},
    {"z", "KeyZ", 0x2C, false},
    {"x", "KeyX", 0x2D, false},
    {"c", "KeyC", 0x2E, false},
    {"v", "KeyV", 0x2F, false},
    {"b", "KeyB", 0x30, false},
    {"n", "KeyN", 0x31, false},
    {"m", "KeyM", 0x32, false},
    {nullptr, "Comma", 0x33, false},
    {nullptr, "Period", 0x34, false},
    {nullptr, "Slash", 0x35, false},
    {nullptr, "NumpadDivide", 0x35, true},
    {nullptr, "ShiftRight", 0x36, false},
    {nullptr, "NumpadMultiply", 0x37, false},
    {nullptr, "AltLeft", 0x38, false},
    {nullptr, "AltRight", 0x38, true},
    {"space", "Space", 0x39, false},
    {nullptr, "CapsLock", 0x3A, false},
    {"f1", "F1", 0x3B, false},
    {"f2", "F2", 0x3C, false},
    {"f3", "F3", 0x3D, false},
    {"f4", "F4", 0x3E, false},
    {"f5", "F5", 0x3F, false},
    {"f6", "F6", 0x40, false},
    {"f7", "F7", 0x41, false},
    {"f8", "F8", 0x42, false},
    {"f9", "F9", 0x43, false},
    {"f10", "F10", 0x44, false},
    {nullptr, "NumLock", 0x45, false},
    {nullptr, "ScrollLock", 0x46, false},
    {nullptr, "Numpad7", 0x47, false},
    {nullptr, "Home", 0x47, true},
    {nullptr, "Numpad8", 0x48, false},
    {"up", "ArrowUp", 0x48, true},
    {nullptr, "Numpad9", 0x49, false},
    {nullptr, "PageUp", 0x49, true},
    {nullptr, "NumpadSubtract", 0x4A, false},
    {nullptr, "Numpad4", 0x4B, false},
    {"left", "ArrowLeft", 0x4B, true},
    {nullptr, "Numpad5", 0x4C, false},
    {nullptr, "Numpad6", 0x4D, false},
    {"right", "ArrowRight", 0x4D, true},
    {nullptr, "NumpadAdd", 0x4E, false},
    {nullptr, "Numpad1", 0x4F, false},
    {nullptr, "End", 0x4F, true},
    {nullptr, "Numpad2", 0x50, false},
    {"down", "ArrowDown", 0x50, true},
    {nullptr, "Numpad3", 0x51, false},
    {nullptr, "PageDown", 0x51, true},
    {nullptr, "Numpad0", 0x52, false},
    {nullptr, "Insert", 0x52, true},
    {nullptr, "NumpadDecimal", 0x53, false},
    {nullptr, "Delete", 0x53, true},
    {nullptr, "IntlBackslash", 0x56, false},  // the 102nd key, beside the left shift
    {"f11", "F11", 0x57, false},
    {"f12", "F12", 0x58, false},
};

}  // namespace

// Written by hand beside the table, so a name added or removed there has to be changed here too.
const char* const key_name_summary =
    "esc, space, enter, tab, backspace, a-z, 0-9, f1-f12, up, down, left, right";

std::span<const KeyInfo> key_table() {
  return keys;
}

// Capitals in the typed name are folded, ASCII only, while the table's names must stay lower case
// to match. Entries without a name are skipped here and can be reached only by scan code.
// Comparing both ranges to their ends demands equal lengths, so "f1" does not match "f10" and an
// empty name finds nothing.
const KeyInfo* find_key(std::string_view name) {
  const auto same = [](char typed, char ours) {
    return (typed >= 'A' && typed <= 'Z' ? typed - 'A' + 'a' : typed) == ours;
  };
  for (const KeyInfo& k : keys)
    if (k.name != nullptr &&
        std::equal(name.begin(), name.end(), k.name, k.name + strlen(k.name), same))
      return &k;
  return nullptr;
}

const KeyInfo* find_key_by_code(std::string_view code) {
  for (const KeyInfo& k : keys)
    if (code == k.code) return &k;
  return nullptr;
}

KeyEvent press_event(const KeyInfo& key) {
  return KeyEvent{key.scan_code, key.extended};
}

KeyEvent release_event(const KeyInfo& key) {
  return KeyEvent{static_cast<uint8_t>(key.scan_code | 0x80), key.extended};
}

int key_number(const KeyInfo& key) {
  return key.scan_code | (key.extended ? key_number_extended : 0);
}

KeyEvent key_event_from_number(int number) {
  return KeyEvent{static_cast<uint8_t>(number & 0xFF), (number & key_number_extended) != 0};
}

}  // namespace vpc
