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

void to_colour_map(const uint8_t* dac, GifColorType* colours) {
  for (int i = 0; i < dac_entries; ++i) {
    colours[i].Red = dac_to_8bit(dac[i * 3] & 63);
    colours[i].Green = dac_to_8bit(dac[i * 3 + 1] & 63);
    colours[i].Blue = dac_to_8bit(dac[i * 3 + 2] & 63);
  }
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "giflib error " + std::to_string(code);
}

}  // namespace

GifRecorder::GifRecorder(std::string path) : path_(std::move(path)) {}

GifRecorder::~GifRecorder() {
  discard();
}

uint64_t GifRecorder::frame_start_cs(uint64_t frames) {
  // frames x 359 200 dots / 25 175 000 dots a second, in hundredths, rounded to nearest.
  constexpr uint64_t num = dots_per_frame * 100;
  constexpr uint64_t den = dot_clock_hz;
  return (frames * num * 2 + den) / (den * 2);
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
  failed_ = true;
  discard();
  return false;
}

void GifRecorder::discard() {
  if (gif_ != nullptr) {
    int ignored;
    // The trailer may still go out; the file is removed either way.
    EGifCloseFile(gif_, &ignored);
    gif_ = nullptr;
  }
  file_.discard();
}

bool GifRecorder::open(const uint8_t* dac, std::string& error) {
  std::string why;
  if (!file_.create(path_, why)) return fail(why, error);
  int code = 0;
  gif_ = EGifOpen(this, write_bytes, &code);
  if (gif_ == nullptr) return fail(gif_error(code), error);
  EGifSetGifVersion(gif_, true);

  memcpy(global_colours_, dac, dac_bytes);
  GifColorType colours[dac_entries];
  to_colour_map(dac, colours);
  ColorMapObject map{dac_entries, 8, false, colours};
  if (EGifPutScreenDesc(gif_, width, height, 8, 0, &map) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);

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

bool GifRecorder::take(const FrameView& frame, std::string& error) {
  if (failed_ || finished_) return true;
  if (first_frame_ == 0) first_frame_ = frame.frame;
  last_frame_ = frame.frame;
  if ((frame.frame - first_frame_) % 2 != 0) return true;
  return stage(frame.pixels, frame.dac, frame.frame, error);
}

bool GifRecorder::stage(const uint8_t* pixels, const uint8_t* dac, uint64_t frame,
                        std::string& error) {
  if (gif_ == nullptr && !open(dac, error)) return false;

  uint32_t colour[dac_entries];
  for (int i = 0; i < dac_entries; ++i) colour[i] = packed(dac, static_cast<uint8_t>(i));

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
  p.own_colours = memcmp(dac, global_colours_, dac_bytes) != 0;
  if (p.own_colours) memcpy(p.colours, dac, dac_bytes);
  p.pixels.resize(static_cast<size_t>(p.width * p.height));

  // Unchanged pixels become transparent where an index is free for it; they compress to
  // nothing. Without a free index they keep their own index, whose colour is the same.
  bool used[dac_entries] = {};
  bool any_unchanged = false;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const int i = y * width + x;
      if (canvas_known_ && canvas_[i] == colour[pixels[i]]) {
        any_unchanged = true;
      } else {
        used[pixels[i]] = true;
      }
    }
  }
  p.transparent = -1;
  if (any_unchanged) {
    for (int i = dac_entries - 1; i >= 0; --i) {
      if (!used[i]) {
        p.transparent = i;
        break;
      }
    }
  }
  uint8_t* out = p.pixels.data();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const int i = y * width + x;
      const uint32_t c = colour[pixels[i]];
      const bool unchanged = canvas_known_ && canvas_[i] == c;
      *out++ = unchanged && p.transparent >= 0 ? static_cast<uint8_t>(p.transparent) : pixels[i];
      canvas_[i] = c;
    }
  }
  canvas_known_ = true;
  return true;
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

  GifColorType colours[dac_entries];
  ColorMapObject map{dac_entries, 8, false, colours};
  if (p.own_colours) to_colour_map(p.colours, colours);
  // giflib keeps a copy of the last local colour table and, given none for the next picture,
  // drops that copy without freeing it.
  if (!p.own_colours && gif_->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  if (EGifPutImageDesc(gif_, p.left, p.top, p.width, p.height, false,
                       p.own_colours ? &map : nullptr) == GIF_ERROR ||
      EGifPutLine(gif_, p.pixels.data(), p.width * p.height) == GIF_ERROR)
    return fail(gif_error(gif_->Error), error);
  p.present = false;
  return true;
}

bool GifRecorder::finish(std::string& error) {
  if (failed_ || finished_) return true;
  finished_ = true;
  if (gif_ == nullptr) {
    // The run ended before its first frame: the GIF shows the blank screen it left.
    static const uint8_t black[frame_bytes > dac_bytes ? frame_bytes : dac_bytes] = {};
    first_frame_ = last_frame_ = 1;
    if (!stage(black, black, 1, error)) return false;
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
