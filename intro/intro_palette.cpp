// The intro's 23 colours and its credit line.
#include "intro.h"

// Entries 6 to 20 are the star greys, 45 - 3 * (entry - 6), from near to far.
const uint8_t intro_palette[intro_colour_count * 3] = {
    0,  0,  0,   // 0  background, erased star dots
    0,  0,  0,   // 1
    52, 0,  0,   // 2  glyph face
    42, 0,  0,   // 3  glyph shade
    32, 0,  0,   // 4
    0,  0,  0,   // 5  star nearer than depth 256
    45, 45, 45,  // 6  nearest star
    42, 42, 42,  // 7
    39, 39, 39,  // 8
    36, 36, 36,  // 9
    33, 33, 33,  // 10
    30, 30, 30,  // 11
    27, 27, 27,  // 12
    24, 24, 24,  // 13
    21, 21, 21,  // 14
    18, 18, 18,  // 15
    15, 15, 15,  // 16
    12, 12, 12,  // 17
    9,  9,  9,   // 18
    6,  6,  6,   // 19
    3,  3,  3,   // 20 farthest star
    0,  0,  0,   // 21 star at spawn depth
    0,  0,  0,   // 22
};

// A fresh line on the text screen, the credit, a line break, and DOS's terminator.
const char credit_message[21] = {'\r', '\n', 'C', 'o', 'd', 'e', ' ', 'b',  'y',  ' ', 'Z',
                                 'e',  'm',  'b', 'r', 'a', 'k', '.', '\r', '\n', '$'};
