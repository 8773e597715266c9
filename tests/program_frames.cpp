/*
 * Drives a program under a fake host, passing a view of the machine's screen to a callback at each
 * retrace, and separately expands such a view into RGB bytes.
 */
#include "program_frames.h"

#include "fake_host.h"
#include "virtual_pc.h"

namespace test_support {

void for_each_frame(void (*entry)(), uint64_t frames,
                    const std::function<void(const vpc::FrameView&)>& take) {
  FakeHost host;
  host.frame_limit = frames;
  host.on_retrace = [&](uint64_t frame) {
    const vpc::Vga& vga = vpc::machine().vga;
    take({frame, vga.vram, vga.dac(), vga.colours()});
  };
  // The machine is one shared instance, so without this a second run would start from the last
  // one's state.
  vpc::machine().reset();
  host.run(entry);
}

std::vector<uint8_t> frame_rgb(const vpc::FrameView& frame, int enlarge_x, int enlarge_y) {
  const int width = 320 * enlarge_x;
  std::vector<uint8_t> rgb(static_cast<size_t>(width * 200 * enlarge_y * 3));
  for (int y = 0; y < 200 * enlarge_y; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division repeats pixels: at 2 x 3, output (5, 7) reads column 2, row 2, index 642.
      const uint32_t c = frame.colours[frame.pixels[y / enlarge_y * 320 + x / enlarge_x]];
      uint8_t* out = &rgb[static_cast<size_t>((y * width + x) * 3)];
      // Red sits in bits 16 to 23; the casts drop the higher bits, so 0xD30000 gives 211, 0, 0.
      out[0] = static_cast<uint8_t>(c >> 16);
      out[1] = static_cast<uint8_t>(c >> 8);
      out[2] = static_cast<uint8_t>(c);
    }
  }
  return rgb;
}

}  // namespace test_support
