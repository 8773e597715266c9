// Writes the emulated PC's mode 13h palette, 768 bytes of 6-bit R, G, B, to a file.
#include <stdio.h>

#include "vga.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  const size_t n = fwrite(vpc::vga_default_palette.data(), 1, vpc::vga_default_palette.size(), f);
  return fclose(f) == 0 && n == vpc::vga_default_palette.size() ? 0 : 1;
}
