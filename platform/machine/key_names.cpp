/*
 * Holds one static table of keys and answers lookups into it, by typed name or by scan code. Both
 * lookups return a pointer into that table, valid for the whole run, or null when nothing matches.
 * The entry found is then turned into a press or a release event, which carry the same code apart
 * from the top bit.
 */
#include "key_names.h"

#include <string.h>

#include <algorithm>

namespace vpc {
namespace {

// Set-1 make codes (IBM PC/AT keyboard, US layout). F11 and F12 reach port 60h but, like all
// keys of the enhanced keyboard, are not returned by the original INT 16h AH=00h call.
constexpr KeyInfo keys[] = {
    {"esc", 0x01, 27, 27, true},      {"1", 0x02, '1', '!', true},
    {"2", 0x03, '2', '@', true},      {"3", 0x04, '3', '#', true},
    {"4", 0x05, '4', '$', true},      {"5", 0x06, '5', '%', true},
    {"6", 0x07, '6', '^', true},      {"7", 0x08, '7', '&', true},
    {"8", 0x09, '8', '*', true},      {"9", 0x0A, '9', '(', true},
    {"0", 0x0B, '0', ')', true},      {nullptr, 0x0C, '-', '_', true},
    {nullptr, 0x0D, '=', '+', true},  {"backspace", 0x0E, 8, 8, true},
    {"tab", 0x0F, 9, 0, true},        {"q", 0x10, 'q', 'Q', true},
    {"w", 0x11, 'w', 'W', true},      {"e", 0x12, 'e', 'E', true},
    {"r", 0x13, 'r', 'R', true},      {"t", 0x14, 't', 'T', true},
    {"y", 0x15, 'y', 'Y', true},      {"u", 0x16, 'u', 'U', true},
    {"i", 0x17, 'i', 'I', true},      {"o", 0x18, 'o', 'O', true},
    {"p", 0x19, 'p', 'P', true},      {nullptr, 0x1A, '[', '{', true},
    {nullptr, 0x1B, ']', '}', true},  {"enter", 0x1C, 13, 13, true},
    {nullptr, 0x1D, 0, 0, false},  // left ctrl
    {"a", 0x1E, 'a', 'A', true},      {"s", 0x1F, 's', 'S', true},
    {"d", 0x20, 'd', 'D', true},      {"f", 0x21, 'f', 'F', true},
    {"g", 0x22, 'g', 'G', true},      {"h", 0x23, 'h', 'H', true},
    {"j", 0x24, 'j', 'J', true},      {"k", 0x25, 'k', 'K', true},
    {"l", 0x26, 'l', 'L', true},      {nullptr, 0x27, ';', ':', true},
    {nullptr, 0x28, '\'', '"', true}, {nullptr, 0x29, '`', '~', true},
    {nullptr, 0x2A, 0, 0, false},  // left shift
    {nullptr, 0x2B, '\\', '|', true}, {"z", 0x2C, 'z', 'Z', true},
    {"x", 0x2D, 'x', 'X', true},      {"c", 0x2E, 'c', 'C', true},
    {"v", 0x2F, 'v', 'V', true},      {"b", 0x30, 'b', 'B', true},
    {"n", 0x31, 'n', 'N', true},      {"m", 0x32, 'm', 'M', true},
    {nullptr, 0x33, ',', '<', true},  {nullptr, 0x34, '.', '>', true},
    {nullptr, 0x35, '/', '?', true},  {nullptr, 0x36, 0, 0, false},  // right shift
    {nullptr, 0x37, '*', '*', true},                                 // keypad *
    {nullptr, 0x38, 0, 0, false},                                    // left alt
    {"space", 0x39, ' ', ' ', true},  {nullptr, 0x3A, 0, 0, false},  // caps lock
    {"f1", 0x3B, 0, 0, true},         {"f2", 0x3C, 0, 0, true},
    {"f3", 0x3D, 0, 0, true},         {"f4", 0x3E, 0, 0, true},
    {"f5", 0x3F, 0, 0, true},         {"f6", 0x40, 0, 0, true},
    {"f7", 0x41, 0, 0, true},         {"f8", 0x42, 0, 0, true},
    {"f9", 0x43, 0, 0, true},         {"f10", 0x44, 0, 0, true},
    {"up", 0x48, 0, 0, true},         {"left", 0x4B, 0, 0, true},
    {"right", 0x4D, 0, 0, true},      {"down", 0x50, 0, 0, true},
    {"f11", 0x57, 0, 0, false},       {"f12", 0x58, 0, 0, false},
};

}  // namespace

// Written by hand beside the table, so a name added or removed there has to be changed here too.
const char* const key_name_summary =
    "esc, space, enter, tab, backspace, a-z, 0-9, f1-f12, up, down, left, right";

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

// Expects a make code: a release code, with 0x80 set, matches no entry, and neither do gaps in the
// table such as 0x45.
const KeyInfo* find_key_by_scan_code(uint8_t scan_code) {
  for (const KeyInfo& k : keys)
    if (k.scan_code == scan_code) return &k;
  return nullptr;
}

KeyEvent press_event(const KeyInfo& key) {
  KeyEvent e;
  e.scan_code = key.scan_code;
  e.makes_keystroke = key.queued;
  // Scan code in the high byte, character in the low one: enter gives 0x1C0D and f1, which has no
  // character, 0x3B00. The cast keeps a negative char from spreading its sign into the scan code.
  e.keystroke = static_cast<uint16_t>(key.scan_code << 8 | static_cast<uint8_t>(key.plain));
  return e;
}

KeyEvent release_event(const KeyInfo& key) {
  KeyEvent e;
  // Every code in the table is below 0x80, so the added bit cannot collide with one: enter's 0x1C
  // becomes 0x9C. The keystroke fields are left as KeyEvent initialises them.
  e.scan_code = static_cast<uint8_t>(key.scan_code | 0x80);
  return e;
}

}  // namespace vpc
