// The page's save module: the Linux programs' own PNG and GIF writers (png_capture.cpp,
// gif_capture.cpp) compiled for the browser, with libpng, zlib and giflib built from the same
// Debian sources as the libraries the programs link. The page loads it into a worker the first
// time something is saved, so that its first load carries none of it.
//
// A frame comes as the page has it: 320 x 200 DAC entry numbers and the DAC's colours as
// 0x00RRGGBB. The 6-bit DAC the GIF code reads is those colours' top six bits, exactly.
#include <emscripten/emscripten.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "frame_view.h"
#include "gif_capture.h"
#include "png_capture.h"
#include "saved_file.h"
#include "vga.h"

namespace {

std::string last_error;
std::unique_ptr<vpc::GifRecorder> clip;

struct Frame {
  uint8_t dac[vpc::dac_bytes];
  vpc::FrameView view;

  Frame(uint64_t frame, const uint8_t* pixels, const uint32_t* colours) {
    for (int i = 0; i < vpc::dac_entries; ++i) {
      dac[i * 3] = static_cast<uint8_t>(colours[i] >> 18 & 63);
      dac[i * 3 + 1] = static_cast<uint8_t>(colours[i] >> 10 & 63);
      dac[i * 3 + 2] = static_cast<uint8_t>(colours[i] >> 2 & 63);
    }
    view = vpc::FrameView{frame, pixels, dac, colours};
  }
};

int finished(bool ok, const std::string& error) {
  if (!ok) {
    last_error = error;
    return -1;
  }
  return static_cast<int>(vpc::saved_file().size);
}

}  // namespace

// Each returns the size of the file it finished (its bytes at save_bytes()), 0 when it
// finished none, or -1 with save_error() saying why.
extern "C" {

// The screenshot the programs write: 1600 x 1200, each pixel a 5 x 6 block.
EMSCRIPTEN_KEEPALIVE int save_png(const uint8_t* pixels, const uint32_t* colours) {
  const Frame f(1, pixels, colours);
  std::string error;
  return finished(vpc::write_frame_png("screenshot.png", f.view, true, error), error);
}

// A clip as `--record x.gif` makes it, of the frames given from now on (numbered from 1, in
// order, one a retrace) until save_clip_end().
EMSCRIPTEN_KEEPALIVE void save_clip_begin() {
  clip = std::make_unique<vpc::GifRecorder>("clip.gif", true);
}

EMSCRIPTEN_KEEPALIVE int save_clip_frame(double frame, const uint8_t* pixels,
                                         const uint32_t* colours) {
  if (!clip) return 0;
  const Frame f(static_cast<uint64_t>(frame), pixels, colours);
  std::string error;
  return clip->take(f.view, error) ? 0 : finished(false, error);
}

EMSCRIPTEN_KEEPALIVE int save_clip_end() {
  if (!clip) return 0;
  std::string error;
  const bool ok = clip->finish(error);
  clip.reset();
  return finished(ok, error);
}

EMSCRIPTEN_KEEPALIVE const uint8_t* save_bytes() {
  return vpc::saved_file().data;
}

EMSCRIPTEN_KEEPALIVE void save_release() {
  vpc::release_saved_file();
}

EMSCRIPTEN_KEEPALIVE const char* save_error() {
  return last_error.c_str();
}

}  // extern "C"
