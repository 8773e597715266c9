#include "gif_capture.h"

#include <errno.h>
#include <gif_lib.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "virtual_pc.h"

namespace vpc {
namespace {

constexpr int width = screen_width;
constexpr int height = screen_height;
// Browsers show any shorter delay as a tenth of a second.
constexpr int shortest_delay_cs = 2;

uint32_t packed(const uint8_t* dac, uint8_t index) {
  const uint8_t* c = dac + index * 3;
  return static_cast<uint32_t>(c[0] & 63) << 12 | static_cast<uint32_t>(c[1] & 63) << 6 |
         (c[2] & 63);
}

constexpr size_t packed_colours = 1 << 18;
// The smallest global table: the first picture's colours are often only a start.
constexpr size_t least_global_entries = 32;

// A table as GIF stores it: a power of two of entries, at least 2, of 8-bit R, G, B.
std::vector<uint8_t> table_of(const std::vector<uint32_t>& colours) {
  size_t entries = 2;
  while (entries < colours.size()) entries *= 2;
  std::vector<uint8_t> table(entries * 3, 0);
  for (size_t i = 0; i < colours.size(); ++i) {
    table[i * 3] = dac_to_8bit(colours[i] >> 12 & 63);
    table[i * 3 + 1] = dac_to_8bit(colours[i] >> 6 & 63);
    table[i * 3 + 2] = dac_to_8bit(colours[i] & 63);
  }
  return table;
}

int bits_for(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

// giflib 5.2.1 keeps a copy of a picture's own table and, when the next picture has none,
// forgets the copy without freeing it; this frees it first.
int put_image_desc(GifFileType* gif, int left, int top, int w, int h,
                   const std::vector<uint8_t>& table) {
  if (table.empty() && gif->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif->Image.ColorMap);
    gif->Image.ColorMap = nullptr;
  }
  const int entries = static_cast<int>(table.size() / 3);
  // giflib copies the table and never writes to it.
  ColorMapObject map{entries, bits_for(table.size() / 3), false,
                     reinterpret_cast<GifColorType*>(const_cast<uint8_t*>(table.data()))};
  return EGifPutImageDesc(gif, left, top, w, h, false, table.empty() ? nullptr : &map);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "giflib error " + std::to_string(code);
}

}  // namespace

GifRecorder::GifRecorder(std::string path, bool aspect) : path_(std::move(path)), aspect_(aspect) {}

GifRecorder::~GifRecorder() {
  discard();
}

uint64_t GifRecorder::frame_start_cs(uint64_t frames) {
  // frames x 359 200 dots / 25 175 000 dots a second, in hundredths, rounded to nearest.
  constexpr uint64_t num = dots_per_frame * 100;
  constexpr uint64_t den = dot_clock_hz;
  return (frames * num * 2 + den) / (den * 2);
}

int GifRecorder::count_bytes(GifFileType* gif, const uint8_t*, int count) {
  static_cast<GifRecorder*>(gif->UserData)->trial_count_ += static_cast<size_t>(count);
  return count;
}

int GifRecorder::write_bytes(GifFileType* gif, const uint8_t* bytes, int count) {
  auto* self = static_cast<GifRecorder*>(gif->UserData);
  if (fwrite(bytes, 1, static_cast<size_t>(count), self->file_.stream()) !=
      static_cast<size_t>(count)) {
    self->write_errno_ = errno;
    return 0;
  }
  return count;
}

bool GifRecorder::fail(const std::string& what, std::string& error) {
  if (write_errno_ != 0) {
    error = strerror(write_errno_);
  } else {
    error = what;
  }
  error = "--record: '" + path_ + "': " + error;
  discard();
  return false;
}

void GifRecorder::discard() {
  if (trial_ != nullptr) {
    int ignored;
    EGifCloseFile(trial_, &ignored);
    trial_ = nullptr;
  }
  if (gif_ != nullptr) {
    int ignored;
    // The trailer may still go out; the file is removed either way.
    EGifCloseFile(gif_, &ignored);
    gif_ = nullptr;
  }
  file_.discard();
}

bool GifRecorder::open(const uint8_t* pixels, const uint32_t* colour, std::string& error) {
  std::string why;
  if (!file_.create(path_, why)) return fail(why, error);
  int code = 0;
  gif_ = EGifOpen(this, write_bytes, &code);
  if (gif_ == nullptr) return fail(gif_error(code), error);
  EGifSetGifVersion(gif_, true);

  // The global table: the first picture's colours, then the DAC's others in entry order (a
  // program sets up its colours before it shows them), up to a power of two.
  global_index_.assign(packed_colours, -1);
  bool used[dac_entries] = {};
  for (int i = 0; i < frame_bytes; ++i) used[pixels[i]] = true;
  for (int pass = 0; pass < 2; ++pass) {
    size_t entries = least_global_entries;
    while (entries < global_.size()) entries *= 2;
    for (int i = 0; i < dac_entries; ++i) {
      if ((pass == 0) != used[i] || global_index_[colour[i]] >= 0) continue;
      if (pass == 1 && global_.size() == entries) break;
      global_index_[colour[i]] = static_cast<int16_t>(global_.size());
      global_.push_back(colour[i]);
    }
  }
  std::vector<uint8_t> table = table_of(global_);
  for (size_t i = global_.size(); i < table.size() / 3; ++i)
    global_spare_.push_back(static_cast<int>(i));
  const int entries = static_cast<int>(table.size() / 3);
  ColorMapObject map{entries, bits_for(table.size() / 3), false,
                     reinterpret_cast<GifColorType*>(table.data())};
  const int gif_width = aspect_ ? width * 2 : width;
  const int gif_height = aspect_ ? gif_row(height) : height;
  if (EGifPutScreenDesc(gif_, gif_width, gif_height, 8, 0, &map) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);
  trial_ = EGifOpen(this, count_bytes, &code);
  if (trial_ == nullptr) return fail(gif_error(code), error);
  if (EGifPutScreenDesc(trial_, width, height, 8, 0, &map) == GIF_ERROR)
    return fail(gif_error(trial_->Error), error);
  needed_.assign(packed_colours, 0);
  local_index_.assign(packed_colours, -1);

  // Loop for ever: the application extension browsers read, with a repeat count of 0.
  static const uint8_t loop_count[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, loop_count) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);

  canvas_.assign(frame_bytes, 0);
  return true;
}

bool GifRecorder::record(const FrameView& frame, std::string& error) {
  if (first_frame_ == 0) first_frame_ = frame.frame;
  last_frame_ = frame.frame;
  if ((frame.frame - first_frame_) % 2 != 0) return true;
  return stage(frame.pixels, frame.dac, frame.frame, error);
}

bool GifRecorder::stage(const uint8_t* pixels, const uint8_t* dac, uint64_t frame,
                        std::string& error) {
  uint32_t colour[dac_entries];
  for (int i = 0; i < dac_entries; ++i) colour[i] = packed(dac, static_cast<uint8_t>(i));
  if (gif_ == nullptr && !open(pixels, colour, error)) return false;

  // The rectangle of pixels whose colour differs from what is on show.
  int left = width, right = -1, top = height, bottom = -1;
  if (!canvas_known_) {
    left = 0, right = width - 1, top = 0, bottom = height - 1;
  } else {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = pixels + y * width;
      const uint32_t* shown = canvas_.data() + y * width;
      int x = 0;
      while (x < width && shown[x] == colour[row[x]]) ++x;
      if (x == width) continue;
      int last = width - 1;
      while (shown[last] == colour[row[last]]) --last;
      left = std::min(left, x);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return true;  // nothing changed: the picture on show lasts longer

  if (pending_.present && !write_pending(frame, error)) return false;

  Pending& p = pending_;
  p.present = true;
  p.start_frame = frame;
  p.left = left;
  p.top = top;
  p.width = right - left + 1;
  p.height = bottom - top + 1;
  choose_coding(pixels, colour);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) canvas_[y * width + x] = colour[pixels[y * width + x]];
  canvas_known_ = true;
  return true;
}

size_t GifRecorder::trial_bytes(const std::vector<uint8_t>& table,
                                const std::vector<uint8_t>& pixels) {
  const Pending& p = pending_;
  const size_t before = trial_count_;
  if (put_image_desc(trial_, p.left, p.top, p.width, p.height, table) == GIF_ERROR ||
      EGifPutLine(trial_, const_cast<uint8_t*>(pixels.data()), p.width * p.height) == GIF_ERROR)
    return SIZE_MAX;
  return trial_count_ - before;
}

// Codes pending_'s rectangle each way its colours allow and keeps the smallest. Unchanged
// pixels are drawn again (opaque) or left alone (a transparent index); the colours come from
// the global table where it has them all (and, for transparency, a spare index), or from a
// table of the picture's own of just the colours it uses.
void GifRecorder::choose_coding(const uint8_t* pixels, const uint32_t* colour) {
  Pending& p = pending_;
  constexpr uint8_t changed = 1, unchanged = 2;
  std::vector<uint32_t> changed_colours, all_colours;
  for (int y = p.top; y < p.top + p.height; ++y) {
    for (int x = p.left; x < p.left + p.width; ++x) {
      const int i = y * width + x;
      const uint32_t c = colour[pixels[i]];
      const uint8_t kind = canvas_known_ && canvas_[i] == c ? unchanged : changed;
      if (needed_[c] == 0) all_colours.push_back(c);
      if (kind == changed && (needed_[c] & changed) == 0) changed_colours.push_back(c);
      needed_[c] |= kind;
    }
  }
  const bool any_unchanged = changed_colours.size() < all_colours.size() || [&] {
    for (uint32_t c : all_colours)
      if (needed_[c] & unchanged) return true;
    return false;
  }();

  size_t best = SIZE_MAX;
  for (int way = 0; way < 4; ++way) {
    const bool transparent = way & 1, local = way & 2;
    if (transparent && !any_unchanged) continue;
    const std::vector<uint32_t>& colours = transparent ? changed_colours : all_colours;
    const int16_t* index = global_index_.data();
    int clear = -1;  // the transparent index
    std::vector<uint8_t> table;
    if (local) {
      if (transparent && colours.size() == dac_entries) continue;  // no room for the index
      for (size_t k = 0; k < colours.size(); ++k)
        local_index_[colours[k]] = static_cast<int16_t>(k);
      if (transparent) clear = static_cast<int>(colours.size());
      std::vector<uint32_t> entries = colours;
      if (transparent) entries.push_back(0);
      table = table_of(entries);
      index = local_index_.data();
    } else {
      bool all_there = true;
      for (uint32_t c : colours) all_there = all_there && global_index_[c] >= 0;
      if (!all_there) continue;
      if (transparent) {
        if (!global_spare_.empty()) {
          clear = global_spare_[0];
        } else {
          for (size_t k = 0; k < global_.size() && clear < 0; ++k)
            if ((needed_[global_[k]] & changed) == 0) clear = static_cast<int>(k);
        }
        if (clear < 0) continue;
      }
    }
    candidate_.resize(static_cast<size_t>(p.width * p.height));
    uint8_t* out = candidate_.data();
    for (int y = p.top; y < p.top + p.height; ++y) {
      for (int x = p.left; x < p.left + p.width; ++x) {
        const int i = y * width + x;
        const uint32_t c = colour[pixels[i]];
        const bool same = canvas_known_ && canvas_[i] == c;
        *out++ = static_cast<uint8_t>(transparent && same ? clear : index[c]);
      }
    }
    const size_t bytes = trial_bytes(table, candidate_);
    if (local)
      for (uint32_t c : colours) local_index_[c] = -1;
    if (bytes < best) {
      best = bytes;
      p.transparent = clear;
      p.colours.swap(table);
      p.pixels.swap(candidate_);
    }
  }
  for (uint32_t c : all_colours) needed_[c] = 0;
}

bool GifRecorder::write_pending(uint64_t end_frame, std::string& error) {
  Pending& p = pending_;
  // Against the first frame, so that the delays add up to the running time rounded once.
  const uint64_t delay =
      frame_start_cs(end_frame - first_frame_) - frame_start_cs(p.start_frame - first_frame_);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime =
      static_cast<int>(std::min<uint64_t>(std::max<uint64_t>(delay, shortest_delay_cs), 65535));
  control.TransparentColor = p.transparent >= 0 ? p.transparent : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);

  if (!aspect_) {
    if (put_image_desc(gif_, p.left, p.top, p.width, p.height, p.colours) == GIF_ERROR ||
        EGifPutLine(gif_, p.pixels.data(), p.width * p.height) == GIF_ERROR)
      return fail(gif_error(gif_->Error), error);
    p.present = false;
    return true;
  }
  const int top = gif_row(p.top);
  const int rows = gif_row(p.top + p.height) - top;
  const int columns = p.width * 2;
  enlarged_.resize(static_cast<size_t>(columns * rows));
  uint8_t* out = enlarged_.data();
  for (int y = p.top; y < p.top + p.height; ++y) {
    const uint8_t* in = p.pixels.data() + (y - p.top) * p.width;
    for (int x = 0; x < p.width; ++x) out[2 * x] = out[2 * x + 1] = in[x];
    for (int r = 1; r < gif_row(y + 1) - gif_row(y); ++r)
      memcpy(out + r * columns, out, static_cast<size_t>(columns));
    out += (gif_row(y + 1) - gif_row(y)) * columns;
  }
  if (put_image_desc(gif_, p.left * 2, top, columns, rows, p.colours) == GIF_ERROR ||
      EGifPutLine(gif_, enlarged_.data(), columns * rows) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);
  p.present = false;
  return true;
}

bool GifRecorder::complete(std::string& error) {
  if (gif_ == nullptr) {
    // The run ended before its first frame: the GIF shows the blank screen it left.
    const FrameView black = black_frame(1);
    first_frame_ = last_frame_ = 1;
    if (!stage(black.pixels, black.dac, black.frame, error)) return false;
  }
  // The last picture stays until the end of the last frame the run began.
  if (pending_.present && !write_pending(last_frame_ + 1, error)) return false;

  int code = 0;
  const int closed = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (closed == GIF_ERROR) return fail(gif_error(code), error);
  std::string why;
  if (!file_.commit(why)) return fail(why, error);
  return true;
}

}  // namespace vpc
