// Lays a frame written by a DOS test build (64000 frame-buffer bytes, then 768 DAC bytes) beside
// the same frame from the emulated PC (an indexed PNG whose palette is the DAC widened to 8 bits)
// and reports where they differ. Exit status 0 when every pixel and every DAC byte agree.
#include <png.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr int pixel_bytes = width * height;
constexpr int dac_bytes = 768;

// Succeeds only when the file holds exactly 64768 bytes; on failure both vectors are left as they
// were. The DAC bytes are taken as stored, so one above 63 can never match the host's side, which
// is at most 63 after its shift.
bool read_dos_frame(const char* path, std::vector<uint8_t>& pixels, std::vector<uint8_t>& dac) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  // The spare byte exposes a file that is too long: it would read 64769 bytes and fail the size
  // test, where an exact buffer would accept its first 64768.
  std::vector<uint8_t> data(pixel_bytes + dac_bytes + 1);
  const size_t n = fread(data.data(), 1, data.size(), f);
  fclose(f);
  if (n != pixel_bytes + dac_bytes) return false;
  pixels.assign(data.begin(), data.begin() + pixel_bytes);
  dac.assign(data.begin() + pixel_bytes, data.begin() + pixel_bytes + dac_bytes);
  return true;
}

bool read_host_frame(const char* path, std::vector<uint8_t>& pixels, std::vector<uint8_t>& dac) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  // An error inside libpng jumps back here with a nonzero value, which skips the block and leads
  // to the shared cleanup with ok still false.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    // No transformation, so the rows keep palette indices, which is what the frame buffer's bytes
    // are compared with.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_colorp palette = nullptr;
    int entries = 0;
    // At 8 bits each row byte is one pixel; smaller depths pack several into a byte. All 256
    // entries are needed because the loop below reads every one.
    if (png_get_image_width(png, info) == width && png_get_image_height(png, info) == height &&
        png_get_bit_depth(png, info) == 8 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_PLTE(png, info, &palette, &entries) != 0 && entries == 256) {
      png_bytepp rows = png_get_rows(png, info);
      pixels.resize(pixel_bytes);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = rows[y][x];
      // The 8-bit components are (v << 2) | (v >> 4) of the 6-bit DAC values.
      dac.resize(dac_bytes);
      // Dropping the two low bits undoes the widening exactly: 21 becomes 84 | 1 = 85, and 85 >> 2
      // is 21 again.
      for (int i = 0; i < 256; ++i) {
        dac[i * 3] = palette[i].red >> 2;
        dac[i * 3 + 1] = palette[i].green >> 2;
        dac[i * 3 + 2] = palette[i].blue >> 2;
      }
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DOS-FRAME.BIN HOST-FRAME.png\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> dos_pixels, dos_dac, host_pixels, host_dac;
  if (!read_dos_frame(argv[1], dos_pixels, dos_dac)) {
    fprintf(stderr, "%s: not a frame of %d + %d bytes\n", argv[1], pixel_bytes, dac_bytes);
    return 2;
  }
  if (!read_host_frame(argv[2], host_pixels, host_dac)) {
    fprintf(stderr, "%s: not a 320 x 200 PNG with a 256-entry palette\n", argv[2]);
    return 2;
  }

  int pixel_differences = 0;
  for (int i = 0; i < pixel_bytes; ++i) {
    if (dos_pixels[i] == host_pixels[i]) continue;
    // Every difference is counted, but only the first ten are printed.
    if (++pixel_differences <= 10)
      printf("pixel (%d, %d): DOS %d, emulated PC %d\n", i % width, i / width, dos_pixels[i],
             host_pixels[i]);
  }
  int dac_differences = 0;
  for (int e = 0; e < 256; ++e) {
    const uint8_t* d = &dos_dac[e * 3];
    const uint8_t* h = &host_dac[e * 3];
    // A triple counts once however many of its components differ.
    if (d[0] == h[0] && d[1] == h[1] && d[2] == h[2]) continue;
    if (++dac_differences <= 10)
      printf("DAC entry %d: DOS %d,%d,%d, emulated PC %d,%d,%d\n", e, d[0], d[1], d[2], h[0], h[1],
             h[2]);
  }
  if (pixel_differences == 0 && dac_differences == 0) return 0;
  printf("%d pixels and %d DAC entries differ\n", pixel_differences, dac_differences);
  return 1;
}
