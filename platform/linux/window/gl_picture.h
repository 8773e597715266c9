// The picture drawn by OpenGL (3.3 core or ES 3.0, through libepoxy): the frame's DAC entry
// numbers and the DAC's colours kept as textures, uploaded only where they changed; a first
// pass turns them into colours exactly, a second draws them at the window's size in a look.
// Works on whatever context is current, a window's or an offscreen one.
#pragma once

#include <stdint.h>

#include <string>

#include "crt_geometry.h"
#include "frame_scaler.h"
#include "frame_view.h"
#include "host_options.h"
#include "vga.h"

namespace vpc {

class GlPicture {
 public:
  GlPicture() = default;
  GlPicture(const GlPicture&) = delete;
  GlPicture& operator=(const GlPicture&) = delete;
  ~GlPicture();

  // Compiles the shaders and makes the textures on the current context; `es` for an OpenGL ES
  // context. False, with `error` saying why, if the context cannot.
  bool start(bool es, std::string& error);

  // Sends what changed since the last upload: the rows whose entry numbers differ, and the
  // colours when they differ. The first upload sends everything.
  void upload(const FrameView& frame);
  // Bytes sent by the last upload.
  size_t uploaded_bytes() const { return uploaded_bytes_; }

  // Draws the picture into `rect` of the bound framebuffer, `framebuffer_h` rows high, with
  // `rect` measured from its top-left corner. The crt look needs rect.h >= crt_min_height.
  void draw(Look look, const PictureRect& rect, int framebuffer_h);
  // Only the first pass, into its 320 x 200 target; the caller reads it back from there.
  void resolve();
  // Binds the first pass's target for reading, row 0 at the bottom as GL reads.
  void bind_resolved_for_reading();

 private:
  struct Program {
    unsigned id = 0;
    int origin = -1, size = -1;
  };
  void bind_textures();
  // The crt look's tables for a picture w x h, made when the size changes.
  void make_crt_tables(int w, int h);
  bool build(Program& program, const char* fragment, bool es, std::string& error);

  unsigned vertex_array_ = 0, indices_ = 0, palette_ = 0, resolved_ = 0, resolved_fb_ = 0;
  unsigned crt_rows_ = 0, crt_columns_ = 0;
  int crt_w_ = 0, crt_h_ = 0;  // the size the tables are for
  Program resolve_, sharp_, crt_;
  bool valid_ = false;  // the textures hold an upload
  bool resolved_stale_ = true;
  size_t uploaded_bytes_ = 0;
  uint8_t pixels_[frame_bytes] = {};
  uint32_t colours_[dac_entries] = {};
};

}  // namespace vpc
