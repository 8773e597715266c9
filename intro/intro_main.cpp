// Start-up, the frame loop and the way out.
#include "intro.h"
#include "pc_services.h"

namespace {
constexpr uint8_t esc_scan_code = 0x01;
}  // namespace

void wait_vertical_retrace() {
  while (port_in(input_status_1_port) & vertical_retrace_bit) {
  }
  while (!(port_in(input_status_1_port) & vertical_retrace_bit)) {
  }
}

void intro_main() {
  mask_interrupts();
  set_video_mode(graphics_mode_13h);
  load_dac_block(0, intro_colour_count, intro_palette);
  save_palette();  // unmasks interrupts when done

  // The text repeats with no gap: after its last character the first follows at once.
  for (;;) {
    for (const char* c = scroll_text; *c != 0; ++c) {
      const uint16_t glyph = glyph_index(*c);
      for (uint16_t slice = 0; slice < slices_per_glyph; ++slice) {
        scroll_step(glyph, slice);
        wait_vertical_retrace();
        spawn_stars();
        move_and_draw_stars();
        if (port_in(keyboard_data_port) == esc_scan_code) goto closing;
      }
    }
  }

closing:
  fade_out();
  set_video_mode(text_mode_03h);
  dos_print(credit_message);
  dos_exit(0);
}
