#include "png_capture.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include "output_file.h"
#include "vga.h"

namespace vpc {
namespace {

struct PngError {
  std::string* message;
};

void on_png_error(png_structp png, png_const_charp text) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  *e->message = text;
  // libpng requires that an error handler does not return, so control goes to the setjmp in
  // write_png_file.
  png_longjmp(png, 1);
}

// Without a handler of our own libpng would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Everything that may need undoing after libpng jumps out of a write.
struct PngWrite {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

bool write_png_file(PngWrite& w, const FrameView& frame, bool aspect, PngError& err) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return false;
  // Errors in the calls below land here. `w` lives in the caller's frame, so its pointers stay
  // valid after the jump.
  if (setjmp(png_jmpbuf(w.png))) return false;

  png_init_io(w.png, w.file);
  png_set_compression_level(w.png, 6);
  const int kx = aspect ? png_block_width : 1;
  const int ky = aspect ? png_block_height : 1;
  png_set_IHDR(w.png, w.info, screen_width * kx, screen_height * ky, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[dac_entries];
  for (int i = 0; i < dac_entries; ++i) {
    // Colours are packed with red in bits 16 to 23: 0xFF8040 gives 255, 128, 64.
    palette[i].red = static_cast<png_byte>(frame.colours[i] >> 16);
    palette[i].green = static_cast<png_byte>(frame.colours[i] >> 8);
    palette[i].blue = static_cast<png_byte>(frame.colours[i]);
  }
  png_set_PLTE(w.png, w.info, palette, dac_entries);
  // Pixels per unit, 6 across and 5 down: each pixel is 5 wide to 6 tall, as on a 4:3 screen.
  if (!aspect) png_set_pHYs(w.png, w.info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_write_info(w.png, w.info);
  png_byte wide[screen_width * png_block_width];
  for (int y = 0; y < screen_height; ++y) {
    const uint8_t* row = frame.pixels + y * screen_width;
    if (kx == 1) {
      png_write_row(w.png, const_cast<png_bytep>(row));
      continue;
    }
    // Widens each index kx times; the same row is then written ky times, making solid blocks.
    for (int x = 0; x < screen_width; ++x) memset(wide + x * kx, row[x], static_cast<size_t>(kx));
    for (int r = 0; r < ky; ++r) png_write_row(w.png, wide);
  }
  png_write_end(w.png, w.info);
  return true;
}

bool write_rgb_png_rows(PngWrite& w, const uint8_t* rgb, int width, int height, PngError& err) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_png_error, on_png_warning);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return false;
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, w.file);
  // A rendered picture has few runs to find; the fastest level is nearly as small.
  png_set_compression_level(w.png, 3);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The picture is in the display's encoding already, as the window shows it.
  png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(w.png, w.info);
  for (int y = 0; y < height; ++y)
    png_write_row(w.png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(w.png, w.info);
  return true;
}

}  // namespace

bool write_rgb_png(OutputFile& out, const uint8_t* rgb, int w, int h, std::string& error) {
  PngWrite p;
  PngError err{&error};
  p.file = out.stream();
  const bool ok = write_rgb_png_rows(p, rgb, w, h, err);
  if (p.png != nullptr) png_destroy_write_struct(&p.png, &p.info);
  if (!ok && error.empty()) error = "libpng failed";
  return ok;
}

bool write_rgb_png_file(const std::string& path, const uint8_t* rgb, int w, int h,
                        std::string& error) {
  OutputFile out;
  const bool ok = out.create(path, error) && write_rgb_png(out, rgb, w, h, error) &&
                  out.commit(error);
  if (!ok) {
    out.discard();
    error = "'" + path + "': " + error;
  }
  return ok;
}

bool write_png(OutputFile& out, const FrameView& frame, bool aspect, std::string& error) {
  PngWrite w;
  PngError err{&error};
  w.file = out.stream();
  const bool ok = write_png_file(w, frame, aspect, err);
  // Reached on success and failure alike; `info` may still be null here. The stream stays open,
  // for `out` to close.
  if (w.png != nullptr) png_destroy_write_struct(&w.png, &w.info);
  if (!ok && error.empty()) error = "libpng failed";
  return ok;
}

bool write_frame_png(const std::string& path, const FrameView& frame, bool aspect,
                     std::string& error) {
  OutputFile out;
  // Commit comes last because its flush and close can still reveal a write error.
  const bool ok = out.create(path, error) && write_png(out, frame, aspect, error) &&
                  out.commit(error);
  if (!ok) {
    out.discard();
    error = "'" + path + "': " + error;
  }
  return ok;
}

}  // namespace vpc
