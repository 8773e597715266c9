// Frames drawn by OpenGL: the GlPicture's two passes into the window's framebuffer, presented
// by a buffer swap that waits for the display where the driver can.
#include <epoxy/gl.h>
#include <stdio.h>
#include <string.h>

#include "gl_picture.h"
#include "presenter.h"

namespace vpc {
namespace {

// Renderers that draw on the CPU: there the software presenters cost less.
bool is_software_renderer(const char* renderer) {
  static const char* const names[] = {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer",
                                      "swrast"};
  // Matched as substrings, because a driver's renderer string usually carries more than the bare
  // name.
  for (const char* name : names)
    if (strstr(renderer, name) != nullptr) return true;
  return false;
}

class GlPresenter final : public Presenter {
 public:
  GlPresenter(SDL_Window* window, bool aspect, Look look, const char* program)
      : window_(window), aspect_(aspect), look_(look), program_(program) {
    picture_window_ = window;
  }
  ~GlPresenter() override {
    if (context_ == nullptr) return;
    SDL_GL_MakeCurrent(window_, context_);
    picture_.reset();
    SDL_GL_DeleteContext(context_);
  }

  // Makes an OpenGL 3.3 core context, or else an OpenGL ES 3.0 one. Null `why` on success.
  bool start(bool allow_software, std::string& why) {
    const struct {
      int profile, major, minor;
    } versions[] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, {SDL_GL_CONTEXT_PROFILE_ES, 3, 0}};
    // SDL reads these attributes when it creates a context, so they are set anew before each
    // attempt.
    for (const auto& v : versions) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, v.profile);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v.major);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v.minor);
      context_ = SDL_GL_CreateContext(window_);
      if (context_ == nullptr) continue;
      es_ = v.profile == SDL_GL_CONTEXT_PROFILE_ES;
      break;
    }
    if (context_ == nullptr) {
      why = std::string("no OpenGL 3.3 or OpenGL ES 3.0 context: ") + SDL_GetError();
      return false;
    }
    // Creating the context also made it current, which glGetString needs. It can return null,
    // hence the fallback name.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = renderer != nullptr ? renderer : "an unnamed renderer";
    if (!allow_software && is_software_renderer(renderer_.c_str())) {
      why = "OpenGL is drawn on the CPU (" + renderer_ + ")";
      // The context stays in context_ after a failure from here on, and the destructor deletes it.
      return false;
    }
    picture_ = std::make_unique<GlPicture>();
    if (!picture_->start(es_, why)) return false;
    // Wait for the vertical blank where the driver can; where it cannot, presents still work.
    SDL_GL_SetSwapInterval(1);
    return true;
  }

  const char* name() const override { return "gpu"; }
  Look look() const override {
    int w, h;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return look_at(fit_picture(w, h, aspect_));
  }
  void resized() override {}

  // Drawn again into the back buffer and read from there: what the last swap showed is no
  // longer there to read. The next present draws over it.
  bool picture(std::vector<uint8_t>& rgb, int& w, int& h) override {
    if (shown() == nullptr) return false;
    int window_w, window_h;
    const PictureRect rect = draw_picture(*shown(), window_w, window_h);
    if (rect.w <= 0 || rect.h <= 0) return false;
    std::vector<uint8_t> rgba(static_cast<size_t>(rect.w) * rect.h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, window_h - rect.y - rect.h, rect.w, rect.h, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    rgb.resize(static_cast<size_t>(rect.w) * rect.h * 3);
    for (int y = 0; y < rect.h; ++y)
      for (int x = 0; x < rect.w; ++x)
        for (int c = 0; c < 3; ++c)
          rgb[(static_cast<size_t>(y) * rect.w + x) * 3 + c] =
              rgba[(static_cast<size_t>(rect.h - 1 - y) * rect.w + x) * 4 + c];
    w = rect.w;
    h = rect.h;
    return true;
  }

 protected:
  bool draw(const FrameImage& image) override {
    int w, h;
    draw_picture(image, w, h);
    SDL_GL_SwapWindow(window_);
    return true;
  }

 private:
  // Draws `image` into the back buffer, `w` x `h`; returns where the picture went.
  PictureRect draw_picture(const FrameImage& image, int& w, int& h) {
    SDL_GL_GetDrawableSize(window_, &w, &h);
    const PictureRect rect = fit_picture(w, h, aspect_);
    const Look look = look_at(rect);
    if (look != look_ && !said_too_small_) {
      fprintf(stderr,
              "%s: the crt look needs 2 device pixels a line (a window %d high); showing sharp "
              "at %d x %d\n",
              program_, crt_min_height + 1, w, h);
      said_too_small_ = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    picture_->upload(image.view());
    sent_bytes_ = picture_->uploaded_bytes();
    picture_->draw(look, rect, h);
    return rect;
  }

  // The look asked for, where the picture has room for it.
  Look look_at(const PictureRect& rect) const {
    return look_ == Look::crt && rect.h < crt_min_height ? Look::sharp : look_;
  }

  SDL_Window* window_;
  const bool aspect_;
  const Look look_;
  const char* program_;
  SDL_GLContext context_ = nullptr;
  bool es_ = false;
  std::string renderer_;
  std::unique_ptr<GlPicture> picture_;
  bool said_too_small_ = false;
};

}  // namespace

std::unique_ptr<Presenter> make_gl_presenter(SDL_Window* window, bool aspect, Look look,
                                             bool allow_software, const char* program,
                                             std::string& why) {
  auto presenter = std::make_unique<GlPresenter>(window, aspect, look, program);
  // On failure the presenter is destroyed along with any context it made, `why` holds the reason,
  // and the window remains the caller's.
  if (!presenter->start(allow_software, why)) return nullptr;
  return presenter;
}

}  // namespace vpc
