// The picture drawn off-screen for rendered captures: an OpenGL ES 3.0 context through EGL on
// Mesa's surfaceless platform (no display, no window), the window's GlPicture drawing into a
// framebuffer of the capture's size, read back. Built as the module demos_render.so.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "gl_picture.h"
#include "rendered_frames.h"

namespace vpc {
namespace {

// One display for the process, initialised once; every renderer makes its own context on it.
struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

std::string egl_error(const char* what) {
  char code[16];
  snprintf(code, sizeof code, "0x%04x", eglGetError());
  return std::string(what) + " (EGL error " + code + ")";
}

const Display& egl_display() {
  static Display d;
  static std::once_flag once;
  std::call_once(once, [] {
    // EGL_PLATFORM, where set, chooses the platform as Mesa reads it; otherwise surfaceless,
    // which needs no display server.
    // Mesa's own warnings would make a failure's one line several; its errors still show.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    const char* platform = getenv("EGL_PLATFORM");
    if (platform != nullptr && strcmp(platform, "surfaceless") != 0) {
      d.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    } else if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      d.display =
          eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    EGLint major = 0, minor = 0;
    if (d.display == EGL_NO_DISPLAY) {
      d.error = "no EGL display without a window system (Mesa's surfaceless platform)";
    } else if (eglInitialize(d.display, &major, &minor) != EGL_TRUE) {
      d.error = egl_error("EGL would not start");
      d.display = EGL_NO_DISPLAY;
    } else if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
      d.error = egl_error("EGL has no OpenGL ES");
      d.display = EGL_NO_DISPLAY;
    }
  });
  return d;
}

class OffscreenRenderer final : public FrameRenderer {
 public:
  OffscreenRenderer(const RenderedFrames& frames, int w, int h) : frames_(frames), w_(w), h_(h) {}
  ~OffscreenRenderer() override {
    if (context_ == EGL_NO_CONTEXT) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    picture_.reset();
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_ != 0) glDeleteRenderbuffers(1, &colour_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }

  bool start(std::string& error) {
    const Display& d = egl_display();
    if (d.display == EGL_NO_DISPLAY) {
      error = d.error;
      return false;
    }
    display_ = d.display;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                 EGL_NONE};
    // No config: nothing is drawn to a surface, only to the framebuffer made here.
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) {
      error = egl_error("no OpenGL ES 3.0 context without a display");
      return false;
    }
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
      error = egl_error("the OpenGL ES context would not be made current");
      return false;
    }
    picture_ = std::make_unique<GlPicture>();
    if (!picture_->start(true, error)) return false;
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w_, h_);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error = "no " + std::to_string(w_) + " x " + std::to_string(h_) + " framebuffer";
      return false;
    }
    rgba_.resize(static_cast<size_t>(w_) * h_ * 4);
    release();
    return true;
  }

  // The context is current only while a frame is drawn: a recorder may make the renderer on
  // one thread, draw on another and end it on a third, and a context still current on a thread
  // that has gone could be made current nowhere else, nor freed.
  bool render(const FrameView& frame, uint8_t* rgb, std::string& error) override {
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
      error = egl_error("the OpenGL ES context would not be made current");
      return false;
    }
    const bool drawn = draw(frame, rgb, error);
    release();
    return drawn;
  }

 private:
  void release() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

  bool draw(const FrameView& frame, uint8_t* rgb, std::string& error) {
    picture_->upload(frame);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Below the crt look's least height it is drawn sharp, as in the window.
    const Look look = frames_.look() == 1 && h_ >= crt_min_height ? Look::crt : Look::sharp;
    picture_->draw(look, PictureRect{0, 0, w_, h_}, h_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    const GLenum gl_error = glGetError();
    if (gl_error != GL_NO_ERROR) {
      error = "OpenGL error " + std::to_string(gl_error) + " drawing a rendered frame";
      return false;
    }
    // GL's rows are bottom-up.
    for (int y = 0; y < h_; ++y) {
      const uint8_t* from = &rgba_[static_cast<size_t>(h_ - 1 - y) * w_ * 4];
      uint8_t* to = rgb + static_cast<size_t>(y) * w_ * 3;
      for (int x = 0; x < w_; ++x) {
        to[3 * x] = from[4 * x];
        to[3 * x + 1] = from[4 * x + 1];
        to[3 * x + 2] = from[4 * x + 2];
      }
    }
    return true;
  }

  const RenderedFrames& frames_;
  const int w_, h_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::unique_ptr<GlPicture> picture_;
  GLuint colour_ = 0, framebuffer_ = 0;
  std::vector<uint8_t> rgba_;
};

class OffscreenFrames final : public RenderedFrames {
 public:
  OffscreenFrames(int look, int w, int h) : RenderedFrames(look), w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  std::unique_ptr<FrameRenderer> make(std::string& error) const override {
    auto renderer = std::make_unique<OffscreenRenderer>(*this, w_, h_);
    if (!renderer->start(error)) return nullptr;
    return renderer;
  }

 private:
  const int w_, h_;
};

}  // namespace
}  // namespace vpc

extern "C" __attribute__((visibility("default"))) vpc::RenderedFrames* demos_open_rendered_frames(
    int abi, int look, int width, int height, std::string* error) {
  if (abi != vpc::render_module_abi) {
    *error = std::string(vpc::render_module_file) + " is from another build of this program";
    return nullptr;
  }
  auto frames = std::make_unique<vpc::OffscreenFrames>(look == 1 ? 1 : 0, width, height);
  // Tried once here, so that a run that cannot draw fails before it writes anything.
  if (!frames->make(*error)) return nullptr;
  return frames.release();
}
