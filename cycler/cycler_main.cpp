// Start-up, the frame loop and the way out.
#include "cycler.h"
#include "pc_services.h"

namespace {
constexpr uint8_t space_character = ' ';
}  // namespace

void cycler_main() {
  set_video_mode(graphics_mode_13h);
  fill_bands();

  for (;;) {
    // The palette goes in as soon as a retrace is over, so the whole of the next picture is
    // drawn with it.
    while (port_in(input_status_1_port) & vertical_retrace_bit) {
    }
    write_rotated_palette();
    advance_cycle();
    while (!(port_in(input_status_1_port) & vertical_retrace_bit)) {
    }

    // One key a frame at most; others wait in the BIOS queue for the frames after.
    if (!key_waiting()) continue;
    const uint16_t key = read_key();
    cycle_step = -cycle_step;
    if ((key & 0xFF) == space_character) continue;
    set_video_mode(text_mode_03h);
    dos_exit(0);
  }
}
