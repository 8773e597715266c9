// Puts frames on the window. Three ways: the window's software surface, scaled here and handed
// to the window system (cheap without a GPU); SDL's renderer, which scales and waits for the
// display's vertical blank; or OpenGL, which keeps the frame's entry numbers and colours as
// textures and draws them in a look.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_image.h"
#include "host_options.h"

namespace vpc {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The window's size changed or its contents were lost: the next present draws everything.
  virtual void resized() = 0;
  // Draws `image` (or, with null, the last one again, which must still be there) and presents
  // it. Returns whether anything reached the screen.
  bool present(const FrameImage* image) {
    if (image != nullptr) shown_ = image;
    refresh_time_ = 0;
    return shown_ != nullptr && draw(*shown_);
  }
  // When the refresh that took the last present's picture came, on the monotonic clock, where
  // the display says so; 0 where only the present's return can tell. A display times that by
  // its vertical blank, whereas a present that waited returns when its thread next gets a CPU:
  // on a busy machine, milliseconds later by varying amounts.
  int64_t refresh_time() const { return refresh_time_; }
  // The frame on show, or null; the caller's, kept until the next present.
  const FrameImage* shown() const { return shown_; }
  // Which presenter this is, as --presenter names it.
  virtual const char* name() const = 0;
  // The look the next present draws, at the window's size as it is now: what the window shows,
  // and so what --rendered's captures are drawn in. Sharp but where OpenGL draws crt.
  virtual Look look() const { return Look::sharp; }
  // Bytes the last present handed on: to the display server, or uploaded to the GPU.
  size_t sent_bytes() const { return sent_bytes_; }
  // The frame on show as the window draws it (--rendered's F12): the picture's w x h RGB bytes,
  // rows from the top, without the borders. False if nothing is on show. By default the
  // software scaler's picture at the window's size, which every presenter's sharp look is.
  virtual bool picture(std::vector<uint8_t>& rgb, int& w, int& h);

 protected:
  virtual bool draw(const FrameImage& image) = 0;

  size_t sent_bytes_ = 0;
  int64_t refresh_time_ = 0;              // set by a draw whose display says when its refresh came
  SDL_Window* picture_window_ = nullptr;  // whose size the default picture() takes

 private:
  const FrameImage* shown_ = nullptr;
};

// The window flags the presenter choice needs, once SDL's video is open: OpenGL for the GPU
// presenter, and for PresenterChoice::automatic where the display may run OpenGL on a GPU (or
// runs it at all, for the crt look), as far as that can be told without loading OpenGL.
Uint32 presenter_window_flags(const HostOptions& options);
// The presenter the options ask for; with PresenterChoice::automatic the GPU one where OpenGL
// runs on a GPU (or for the crt look) and the window was made for it, else the surface, or the
// renderer where `accelerated` (SDL's hint) or where there is no surface. `why_no_gl`: why an
// OpenGL window was wanted and not had, if so. Null, with the reason on stderr, if none can
// draw.
std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, const HostOptions& options,
                                            bool accelerated, const char* program,
                                            const std::string& why_no_gl);

// The renderer is used where the user asked for acceleration through SDL's own hint, or where
// the video driver has no software surface (Wayland). Null, with SDL's error set, if neither
// can draw.
std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, bool aspect);
std::unique_ptr<Presenter> make_renderer_presenter(SDL_Window* window, bool aspect);
// OpenGL on a window made with SDL_WINDOW_OPENGL. Null, with `why` saying so, where no context
// can be made, or where the renderer draws on the CPU and `allow_software` is false.
std::unique_ptr<Presenter> make_gl_presenter(SDL_Window* window, bool aspect, Look look,
                                             bool allow_software, const char* program,
                                             std::string& why);
// `inner` on a made-up display refreshing at `hz` whose presents wait for the refresh.
std::unique_ptr<Presenter> make_waiting_presenter(std::unique_ptr<Presenter> inner, double hz);

}  // namespace vpc
