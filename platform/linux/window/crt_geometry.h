// What the crt look's picture owes to its size alone, worked out once a size rather than at
// every pixel of every frame: for each device row, how much light it takes from the two
// source rows whose scan lines reach it; for each device column, where it falls between two
// source pixels and how much of each colour the mask lets through there.
//
// The beam of each of the 400 lines has a Gaussian profile across it, wider for a brighter
// drive; a device row shows the profile's mean over its own extent (an error function), not
// its value at the row's centre, so every line carries the same light whatever its phase
// against the rows, at any number of rows a line. The mask is three stripes (red, green, blue)
// to a VGA pixel, each column showing the share of each stripe it covers.
//
// The page builds the same tables (gl_picture.js), number for number: erf is the same
// approximation in both, as the page has none of its own.
#pragma once

#include <vector>

namespace vpc {

constexpr int crt_lines = 400;  // mode 13h's 200 rows, each scanned twice
// Below two device rows a line the lines cannot be told apart: the look is drawn sharp. A 4:3
// picture in 800 rows is 799 high in whole pixels (1066 x 799), near enough.
constexpr int crt_min_height = 2 * crt_lines - 1;

struct CrtTables {
  int w = 0, h = 0;
  // 4 floats a row, h rows, then 4 more a row, h rows: the weights of source rows a and b
  // (dark and bright drive each: a dark, a bright, b dark, b bright), then a's number (b is the
  // next one down).
  std::vector<float> rows;
  // 4 floats a column: the mask's red, green and blue, then the left source pixel plus the
  // blend towards the next one (in [0, 1)).
  std::vector<float> columns;
};

// The tables of a picture w x h device pixels, h at least crt_min_height.
CrtTables crt_tables(int w, int h);

}  // namespace vpc
