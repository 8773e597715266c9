// The mode 13h picture on a host screen: where it sits in a window, and its pixels turned
// through the DAC into 32-bit colour at the window's size. The picture is first enlarged by
// whole numbers (each pixel a sharp block), then smoothly to the exact size, so that edges stay
// crisp and only the last fraction of a pixel is blended.
#pragma once

#include <stdint.h>

#include <vector>

#include "frame_view.h"
#include "vga.h"

namespace vpc {

struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest picture of the right shape centred in a window (4:3, or 16:10 with square
// pixels); the rest of the window is border.
PictureRect fit_picture(int window_w, int window_h, bool aspect);

// The window's size for a scale: N x 320 by N x 240 (4:3), or N x 200 with square pixels.
void window_size_for_scale(int scale, bool aspect, int& w, int& h);

// The largest scale whose window fits comfortably (within 85%) in the screen's usable area;
// at least 1.
int default_scale(int usable_w, int usable_h, bool aspect);
// The window for the crt look when no scale is asked for: the largest whose picture is tall
// enough for it (crt_min_height) and that fits the screen's usable area, a whole scale where
// one does (1280 x 960 on a 1920 x 1080 screen), else the largest of the picture's shape.
// False, w and h left alone, where no such window fits.
bool crt_window_size(int usable_w, int usable_h, bool aspect, int& w, int& h);
// The largest scale whose window fits the screen's usable area at all; at least 1.
int largest_fitting_scale(int usable_w, int usable_h, bool aspect);

// Where the channels of a 32-bit pixel lie: bit shifts of 8-bit R, G and B.
struct PixelLayout {
  int r_shift = 16, g_shift = 8, b_shift = 0;
};

// A block of the picture that changed: output rows [first, end), columns [left, right).
struct RowSpan {
  int first = 0, end = 0;
  int left = 0, right = 0;
};

class FrameScaler {
 public:
  // Output size of the picture in pixels and how its pixels are laid out. Forgets what was
  // drawn: the next render draws everything.
  void configure(int out_w, int out_h, PixelLayout layout);
  // Draws into `out` (`pitch` bytes a row, `out_h` rows of `out_w` 32-bit pixels) what changed
  // since the last render: the pixels whose bytes differ, or everything when the colours
  // changed. Returns the changed blocks from top to bottom; empty when nothing changed.
  const std::vector<RowSpan>& render(const FrameView& frame, uint8_t* out, int pitch);

 private:
  // One output pixel (or row) from source pixels (or rows) a and b: b weighs `w`/256; 0 is
  // a plain copy of a.
  struct Tap {
    uint16_t a, b, w;
  };
  // A run of changed output columns [left, right) of one source row.
  struct Segment {
    int left, right;
  };
  static constexpr int max_segments = 8;

  static void build_taps(int source, int out, std::vector<Tap>& taps);
  // The output pixels or rows that use each source one: [first[i], end[i]).
  static void build_reach(const std::vector<Tap>& taps, int source, std::vector<int>& first,
                          std::vector<int>& end);
  void widen(int y, const uint8_t* row, int left, int right);
  void draw_row(uint8_t* out, int pitch, int y, int left, int right);
  void note_changed(int y, int left, int right);

  int out_w_ = 0, out_h_ = 0;
  int whole_factor_ = 0;  // out_w_ / 320 where that is whole: columns are plain copies
  PixelLayout layout_;
  std::vector<Tap> columns_, rows_;
  std::vector<int> first_column_, end_column_, first_row_, end_row_;
  std::vector<int> changed_left_, changed_right_;  // per output row, for the spans
  std::vector<uint32_t> widened_;                  // each source row at the output width
  uint32_t colours_[dac_entries] = {};
  uint8_t last_pixels_[frame_bytes] = {};
  uint32_t last_colours_[dac_entries] = {};  // the frame's own, before the layout
  bool valid_ = false;
  std::vector<RowSpan> spans_;
};

}  // namespace vpc
