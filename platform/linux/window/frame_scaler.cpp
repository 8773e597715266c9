#include "frame_scaler.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "crt_geometry.h"

namespace vpc {
namespace {

// Both pairs of 8-bit lanes of two pixels at once; a lane's products stay below 2^16.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  // The weights add up to 256, so dividing by 256 is a shift. With w = 64, lanes of 100 and 200
  // give (100 * 192 + 200 * 64) >> 8 = 125.
  const uint32_t v = 256 - w;
  const uint32_t lo = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8 & 0x00FF00FFu;
  // The upper lanes were shifted down to make room for their products, whose top bytes already lie
  // where the result wants them: the mask alone replaces the shift back.
  const uint32_t hi = ((a >> 8 & 0x00FF00FFu) * v + (b >> 8 & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return lo | hi;
}

}  // namespace

// The width is bounded by the window or by its height, and the height then follows from the width.
// A 1920 x 1080 window at 4:3 gives 1440 x 1080 at x = 240. Division rounds down, so the height
// can fall a pixel short: 1000 x 500 gives 666 x 499.
PictureRect fit_picture(int window_w, int window_h, bool aspect) {
  const int num = aspect ? 4 : 8, den = aspect ? 3 : 5;
  PictureRect r;
  r.w = std::min(window_w, window_h * num / den);
  r.h = r.w * den / num;
  r.x = (window_w - r.w) / 2;
  r.y = (window_h - r.h) / 2;
  return r;
}

void window_size_for_scale(int scale, bool aspect, int& w, int& h) {
  w = screen_width * scale;
  h = (aspect ? 240 : screen_height) * scale;
}

namespace {

// The largest scale whose window is within `percent` of the screen's usable area; at least 1.
int scale_within(int usable_w, int usable_h, bool aspect, int percent) {
  // Scale 1 is taken untested, so a screen too small for it still gets a window. On 1920 x 1080 at
  // 4:3, 85 percent stops at 3, since 960 * 100 exceeds 1080 * 85, while 100 percent allows 4.
  int scale = 1;
  for (int n = 2;; ++n) {
    int w, h;
    window_size_for_scale(n, aspect, w, h);
    if (w * 100 > usable_w * percent || h * 100 > usable_h * percent) break;
    scale = n;
  }
  return scale;
}

}  // namespace

int default_scale(int usable_w, int usable_h, bool aspect) {
  return scale_within(usable_w, usable_h, aspect, 85);
}

int largest_fitting_scale(int usable_w, int usable_h, bool aspect) {
  return scale_within(usable_w, usable_h, aspect, 100);
}

bool crt_window_size(int usable_w, int usable_h, bool aspect, int& w, int& h) {
  int scaled_w, scaled_h;
  window_size_for_scale(largest_fitting_scale(usable_w, usable_h, aspect), aspect, scaled_w,
                        scaled_h);
  if (scaled_w <= usable_w && scaled_h <= usable_h &&
      fit_picture(scaled_w, scaled_h, aspect).h >= crt_min_height) {
    w = scaled_w;
    h = scaled_h;
    return true;
  }
  const PictureRect largest = fit_picture(usable_w, usable_h, aspect);
  if (largest.h < crt_min_height) return false;
  w = largest.w;
  h = largest.h;
  return true;
}

void FrameScaler::build_taps(int source, int out, std::vector<Tap>& taps) {
  // Enlarge by the whole factor k first (nearest), then linearly from source*k to out: the
  // centre of output pixel i falls at (i + 1/2) * source*k/out in the enlarged picture, between
  // the centres of two of its pixels; those two are copies of at most two source pixels.
  const int64_t k = std::max(1, out / source);
  const int64_t enlarged = source * k;
  taps.resize(static_cast<size_t>(out));
  for (int i = 0; i < out; ++i) {
    // u is a position in 1/256 of an enlarged pixel; taking off 128 measures it from pixel
    // centres. For 320 to 800, k is 2 and enlarged 640: i = 2 gives 512 - 128 = 384, so left is 1,
    // right is 2, and the column mixes source pixels 0 and 1 with w = 128.
    int64_t u = (2 * i + 1) * enlarged * 256 / (2 * static_cast<int64_t>(out)) - 128;
    // The first centre can fall before that of the first enlarged pixel (i = 0 above gives -26),
    // so it is held to the edge; otherwise left would be negative.
    u = std::clamp<int64_t>(u, 0, (enlarged - 1) * 256);
    const int64_t left = u >> 8, right = std::min(left + 1, enlarged - 1);
    const auto a = static_cast<uint16_t>(left / k), b = static_cast<uint16_t>(right / k);
    const auto w = static_cast<uint16_t>(u & 255);
    // Two halves of the same source pixel need no mixing. Setting w to 0 sends them down the plain
    // copy path in widen and draw_row, and setting b to a keeps build_reach from counting an
    // unused neighbour.
    taps[static_cast<size_t>(i)] = (a == b || w == 0) ? Tap{a, a, 0} : Tap{a, b, w};
  }
}

void FrameScaler::build_reach(const std::vector<Tap>& taps, int source, std::vector<int>& first,
                              std::vector<int>& end) {
  // A source pixel no output pixel samples is left with first >= end: an empty reach.
  first.assign(static_cast<size_t>(source), static_cast<int>(taps.size()));
  end.assign(static_cast<size_t>(source), 0);
  for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
    const Tap& t = taps[static_cast<size_t>(i)];
    for (int s : {int{t.a}, int{t.b}}) {
      first[static_cast<size_t>(s)] = std::min(first[static_cast<size_t>(s)], i);
      end[static_cast<size_t>(s)] = std::max(end[static_cast<size_t>(s)], i + 1);
    }
  }
}

void FrameScaler::configure(int out_w, int out_h, PixelLayout layout) {
  out_w_ = std::max(1, out_w);
  out_h_ = std::max(1, out_h);
  layout_ = layout;
  // Zero selects the general path in widen. At a whole multiple the enlarged width equals the
  // output width, so every column's weight is 0 and the taps need not be consulted.
  whole_factor_ = out_w_ % screen_width == 0 ? out_w_ / screen_width : 0;
  build_taps(screen_width, out_w_, columns_);
  build_taps(screen_height, out_h_, rows_);
  build_reach(columns_, screen_width, first_column_, end_column_);
  build_reach(rows_, screen_height, first_row_, end_row_);
  changed_left_.assign(static_cast<size_t>(out_h_), 0);
  changed_right_.assign(static_cast<size_t>(out_h_), 0);
  widened_.assign(static_cast<size_t>(out_w_) * screen_height, 0);
  // The buffer may have a new size or layout, so the kept pixels and colours no longer tell what
  // it holds.
  valid_ = false;
}

// `left` and `right` are output columns, while `row` holds source pixels. colours_ must already
// match the frame's colours and the layout.
void FrameScaler::widen(int y, const uint8_t* row, int left, int right) {
  uint32_t* wide = widened_.data() + static_cast<size_t>(y) * static_cast<size_t>(out_w_);
  if (whole_factor_ != 0) {
    // Every output column copies one source pixel: look each colour up once, repeat it.
    const int k = whole_factor_;
    for (int sx = left / k; sx * k < right; ++sx) {
      const uint32_t c = colours_[row[sx]];
      // The bounds cut the first and last blocks to the range: with k = 3 and [4, 8), source pixel
      // 1 fills columns 4 and 5, and pixel 2 fills 6 and 7.
      for (int x = std::max(left, sx * k), end = std::min(right, sx * k + k); x < end; ++x) {
        wide[x] = c;
      }
    }
    return;
  }
  for (int x = left; x < right; ++x) {
    const Tap& t = columns_[static_cast<size_t>(x)];
    const uint32_t a = colours_[row[t.a]];
    wide[x] = t.w == 0 ? a : blend(a, colours_[row[t.b]], t.w);
  }
}

// Both source rows named by the tap must already be widened over [left, right), which is why
// render finishes widening before it draws.
void FrameScaler::draw_row(uint8_t* out, int pitch, int y, int left, int right) {
  const Tap& t = rows_[static_cast<size_t>(y)];
  const size_t stride = static_cast<size_t>(out_w_);
  uint8_t* dst = out + static_cast<ptrdiff_t>(y) * pitch + left * 4;
  const auto* a = reinterpret_cast<const uint8_t*>(widened_.data() + t.a * stride + left);
  const size_t n = static_cast<size_t>(right - left) * 4;
  if (t.w == 0) {
    memcpy(dst, a, n);
    return;
  }
  // Channel by channel, which the compiler turns into vector code.
  const auto* b = reinterpret_cast<const uint8_t*>(widened_.data() + t.b * stride + left);
  // The weights add up to 256, so a sum is at most 255 * 256 = 65280 and the shifted result fits a
  // byte.
  const uint16_t w = t.w, v = static_cast<uint16_t>(256 - w);
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] * v + b[i] * w) >> 8);
}

void FrameScaler::note_changed(int y, int left, int right) {
  int& l = changed_left_[static_cast<size_t>(y)];
  int& r = changed_right_[static_cast<size_t>(y)];
  // Equal bounds mean nothing is noted yet. Later ranges are joined into one that also spans the
  // gap: [10, 20) and [50, 60) become [10, 60).
  if (l == r) {
    l = left;
    r = right;
  } else {
    l = std::min(l, left);
    r = std::max(r, right);
  }
}

const std::vector<RowSpan>& FrameScaler::render(const FrameView& frame, uint8_t* out, int pitch) {
  spans_.clear();
  const uint8_t* pixels = frame.pixels;
  const bool everything =
      !valid_ || memcmp(frame.colours, last_colours_, sizeof last_colours_) != 0;
  valid_ = true;
  if (everything) {
    memcpy(last_colours_, frame.colours, sizeof last_colours_);
    memcpy(last_pixels_, pixels, frame_bytes);
    const PixelLayout standard;
    for (int i = 0; i < dac_entries; ++i) {
      const uint32_t c = frame.colours[i];
      colours_[i] = layout_.r_shift == standard.r_shift && layout_.g_shift == standard.g_shift &&
                            layout_.b_shift == standard.b_shift
                        ? c
                        : (c >> 16 & 255) << layout_.r_shift | (c >> 8 & 255) << layout_.g_shift |
                              (c & 255) << layout_.b_shift;
    }
    for (int y = 0; y < screen_height; ++y) widen(y, pixels + y * screen_width, 0, out_w_);
    for (int y = 0; y < out_h_; ++y) draw_row(out, pitch, y, 0, out_w_);
    spans_.push_back({0, out_h_, 0, out_w_});
    return spans_;
  }

  // Most frames change a few scattered pixels: find the changed runs of each source row (runs
  // a few pixels apart are taken as one), widen them, then redraw just the output rows and
  // columns that use them.
  Segment segments[screen_height][max_segments];
  int counts[screen_height];
  bool any = false;
  for (int y = 0; y < screen_height; ++y) {
    counts[y] = 0;
    const uint8_t* row = pixels + y * screen_width;
    uint8_t* last = last_pixels_ + y * screen_width;
    if (memcmp(row, last, screen_width) == 0) continue;
    any = true;
    Segment* seg = segments[y];
    int& count = counts[y];
    for (int x = 0; x < screen_width; ++x) {
      if ((x & 7) == 0) {
        uint64_t now_word, last_word;
        memcpy(&now_word, row + x, 8);
        memcpy(&last_word, last + x, 8);
        if (now_word == last_word) {
          x += 7;
          continue;
        }
      }
      if (row[x] == last[x]) continue;
      last[x] = row[x];
      const int l = first_column_[static_cast<size_t>(x)];
      const int r = end_column_[static_cast<size_t>(x)];
      // A picture under half the source's width leaves some source columns out altogether.
      if (l >= r) continue;
      if (count > 0 && (l <= seg[count - 1].right + 8 || count == max_segments)) {
        seg[count - 1].right = std::max(seg[count - 1].right, r);
      } else {
        seg[count++] = {l, r};
      }
    }
    for (int i = 0; i < count; ++i) widen(y, row, seg[i].left, seg[i].right);
  }
  if (!any) return spans_;

  for (int y = 0; y < out_h_; ++y)
    changed_left_[static_cast<size_t>(y)] = changed_right_[static_cast<size_t>(y)] = 0;
  for (int sy = 0; sy < screen_height; ++sy) {
    for (int i = 0; i < counts[sy]; ++i) {
      const Segment& seg = segments[sy][i];
      for (int y = first_row_[static_cast<size_t>(sy)]; y < end_row_[static_cast<size_t>(sy)];
           ++y) {
        draw_row(out, pitch, y, seg.left, seg.right);
        note_changed(y, seg.left, seg.right);
      }
    }
  }
  for (int y = 0; y < out_h_; ++y) {
    const int l = changed_left_[static_cast<size_t>(y)], r = changed_right_[static_cast<size_t>(y)];
    if (l == r) continue;
    if (!spans_.empty() && spans_.back().end == y) {
      RowSpan& s = spans_.back();
      s.end = y + 1;
      s.left = std::min(s.left, l);
      s.right = std::max(s.right, r);
    } else {
      spans_.push_back({y, y + 1, l, r});
    }
  }
  return spans_;
}

}  // namespace vpc
