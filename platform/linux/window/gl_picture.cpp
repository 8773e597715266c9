#include "gl_picture.h"

#include <epoxy/gl.h>
#include <string.h>

#include "shader_sources.h"

namespace vpc {
namespace {

// The shaders are GLSL ES 3.00; desktop OpenGL 3.3 core takes the same text as GLSL 3.30.
std::string for_context(const char* source, bool es) {
  // The version line must match this text exactly to be replaced; a source without it is passed on
  // unchanged.
  std::string text = source;
  if (!es) {
    const std::string es_version = "#version 300 es";
    const size_t at = text.find(es_version);
    if (at != std::string::npos) text.replace(at, es_version.size(), "#version 330 core");
  }
  return text;
}

// Returns a shader the caller must delete, or 0, which is never a shader's name, with the
// compiler's log in `error`. The log is cut to what fits the buffer.
GLuint compile(GLenum kind, const std::string& text, std::string& error) {
  const GLuint shader = glCreateShader(kind);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char log[1024] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  error = std::string("a shader does not compile: ") + log;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

GlPicture::~GlPicture() {
  for (const Program* p : {&resolve_, &sharp_, &crt_})
    if (p->id != 0) glDeleteProgram(p->id);
  if (resolved_fb_ != 0) glDeleteFramebuffers(1, &resolved_fb_);
  const GLuint textures[] = {indices_, palette_, resolved_, crt_rows_, crt_columns_};
  for (GLuint t : textures)
    if (t != 0) glDeleteTextures(1, &t);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
}

bool GlPicture::build(Program& program, const char* fragment, bool es, std::string& error) {
  const GLuint vs = compile(GL_VERTEX_SHADER, for_context(shaders::screen_vert, es), error);
  if (vs == 0) return false;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, for_context(fragment, es), error);
  if (fs == 0) {
    glDeleteShader(vs);
    return false;
  }
  program.id = glCreateProgram();
  glAttachShader(program.id, vs);
  glAttachShader(program.id, fs);
  glLinkProgram(program.id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program.id, sizeof log, nullptr, log);
    error = std::string("the shaders do not link: ") + log;
    return false;
  }
  glUseProgram(program.id);
  // Texture units: 0 entry numbers, 1 colours, 2 the first pass's picture, 3 and 4 the crt
  // look's tables.
  glUniform1i(glGetUniformLocation(program.id, "indices"), 0);
  glUniform1i(glGetUniformLocation(program.id, "palette"), 1);
  glUniform1i(glGetUniformLocation(program.id, "picture"), 2);
  glUniform1i(glGetUniformLocation(program.id, "rows"), 3);
  glUniform1i(glGetUniformLocation(program.id, "columns"), 4);
  program.origin = glGetUniformLocation(program.id, "origin");
  program.size = glGetUniformLocation(program.id, "size");
  return true;
}

bool GlPicture::start(bool es, std::string& error) {
  if (!build(resolve_, shaders::resolve_frag, es, error) ||
      !build(sharp_, shaders::sharp_frag, es, error) ||
      !build(crt_, shaders::crt_frag, es, error))
    return false;
  glGenVertexArrays(1, &vertex_array_);

  auto make_texture = [](GLuint& texture, int unit, GLint format, int w, int h, GLenum layout,
                         GLenum type) {
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Read by texelFetch alone, which needs no wrapping; integer ones must not be filtered.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, layout, type, nullptr);
  };
  make_texture(indices_, 0, GL_R8UI, screen_width, screen_height, GL_RED_INTEGER,
               GL_UNSIGNED_BYTE);
  make_texture(palette_, 1, GL_R32UI, dac_entries, 1, GL_RED_INTEGER, GL_UNSIGNED_INT);
  make_texture(resolved_, 2, GL_RGBA8, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE);
  make_texture(crt_rows_, 3, GL_RGBA32F, 1, 2, GL_RGBA, GL_FLOAT);
  make_texture(crt_columns_, 4, GL_RGBA32F, 1, 1, GL_RGBA, GL_FLOAT);
  glGenFramebuffers(1, &resolved_fb_);
  glBindFramebuffer(GL_FRAMEBUFFER, resolved_fb_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved_, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    error = "the picture's render target is not complete";
    return false;
  }
  // Rows of 320 single bytes and of 256 words are both tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum gl_error = glGetError();
  if (gl_error != GL_NO_ERROR) {
    error = "OpenGL error " + std::to_string(gl_error) + " setting up the picture";
    return false;
  }
  return true;
}

void GlPicture::upload(const FrameView& frame) {
  uploaded_bytes_ = 0;
  // The palette is compared as a whole. A change to it makes the resolved picture stale even when
  // no pixel differs, because the same entry numbers now stand for other colours.
  if (!valid_ || memcmp(frame.colours, colours_, sizeof colours_) != 0) {
    memcpy(colours_, frame.colours, sizeof colours_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dac_entries, 1, GL_RED_INTEGER, GL_UNSIGNED_INT,
                    colours_);
    uploaded_bytes_ += sizeof colours_;
    resolved_stale_ = true;
  }
  // Runs of changed rows, each in one call.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, indices_);
  for (int y = 0; y < screen_height;) {
    auto row_changed = [&](int row) {
      return !valid_ || memcmp(frame.pixels + row * screen_width, pixels_ + row * screen_width,
                               screen_width) != 0;
    };
    if (!row_changed(y)) {
      ++y;
      continue;
    }
    // If rows 10 to 12 and row 40 changed, this makes two calls, of 960 and 320 bytes. The run is
    // copied to pixels_ first and sent from there, so the copy and the texture agree.
    int end = y + 1;
    while (end < screen_height && row_changed(end)) ++end;
    const size_t bytes = static_cast<size_t>(end - y) * screen_width;
    memcpy(pixels_ + y * screen_width, frame.pixels + y * screen_width, bytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, screen_width, end - y, GL_RED_INTEGER,
                    GL_UNSIGNED_BYTE, pixels_ + y * screen_width);
    uploaded_bytes_ += bytes;
    resolved_stale_ = true;
    y = end;
  }
  // Set only after the loop, since row_changed reads it: earlier, a first upload would skip rows
  // that happen to equal the zeroed pixels_, leaving their texture rows undefined.
  valid_ = true;
}

void GlPicture::bind_textures() {
  // Bound afresh for every pass: whoever shares the context may have bound others meanwhile.
  const GLuint textures[] = {indices_, palette_, resolved_, crt_rows_, crt_columns_};
  for (int unit = 0; unit < 5; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textures[unit]);
  }
}

// Leaves its own framebuffer, viewport and program bound, with blending and the scissor test off;
// a caller that draws elsewhere afterwards must bind its target again, as draw does.
void GlPicture::resolve() {
  bind_textures();
  glBindFramebuffer(GL_FRAMEBUFFER, resolved_fb_);
  glViewport(0, 0, screen_width, screen_height);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glUseProgram(resolve_.id);
  glBindVertexArray(vertex_array_);
  // No vertex data is supplied: the three corners have to come from the vertex shader itself.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  resolved_stale_ = false;
}

void GlPicture::bind_resolved_for_reading() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved_fb_);
}

void GlPicture::make_crt_tables(int w, int h) {
  const CrtTables tables = crt_tables(w, h);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, crt_rows_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, h, 2, 0, GL_RGBA, GL_FLOAT, tables.rows.data());
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D, crt_columns_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, 1, 0, GL_RGBA, GL_FLOAT, tables.columns.data());
  crt_w_ = w;
  crt_h_ = h;
}

void GlPicture::draw(Look look, const PictureRect& rect, int framebuffer_h) {
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (resolved_stale_) resolve();
  if (look == Look::crt && (rect.w != crt_w_ || rect.h != crt_h_)) make_crt_tables(rect.w, rect.h);
  bind_textures();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  const Program& p = look == Look::crt ? crt_ : sharp_;
  const int bottom = framebuffer_h - rect.y - rect.h;
  glViewport(rect.x, bottom, rect.w, rect.h);
  glUseProgram(p.id);
  glUniform2i(p.origin, rect.x, bottom);
  glUniform2i(p.size, rect.w, rect.h);
  glBindVertexArray(vertex_array_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace vpc
