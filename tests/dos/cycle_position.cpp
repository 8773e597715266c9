// Reads a screenshot of the cycler (an indexed PNG: DOSBox's own or the emulated PC's) and
// prints the rotation its palette shows: the position p such that the cycle's run of eleven
// black entries (band_palette entries 190 to 199 and 0) starts at DAC entry 1 + (190 + p) mod
// 200. Two screenshots a moment apart tell which way the colours stream.
#include <png.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SCREENSHOT.png\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == nullptr) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 2;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  int position = -1;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0 && entries >= 201) {
      auto black = [&](int cycle_index) {  // DAC entry 1 + cycle_index mod 200
        const png_color& c = palette[1 + (cycle_index % 200 + 200) % 200];
        return c.red == 0 && c.green == 0 && c.blue == 0;
      };
      for (int start = 0; start < 200 && position < 0; ++start) {
        bool run = !black(start - 1) && !black(start + 11);
        for (int i = 0; i < 11 && run; ++i) run = black(start + i);
        if (run) position = ((start - 190) % 200 + 200) % 200;
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  if (position < 0) {
    fprintf(stderr, "%s: no cycler palette in this picture\n", argv[1]);
    return 1;
  }
  printf("%d\n", position);
  return 0;
}
