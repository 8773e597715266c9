// Puts frames on the window. Two ways: the window's software surface, scaled here and handed
// to the window system (cheap without a GPU), or a GPU renderer that scales and waits for the
// display's vertical blank.
#pragma once

#include <SDL.h>

#include <memory>

#include "frame_image.h"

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
    return shown_ != nullptr && draw(*shown_);
  }
  // The frame on show, or null; the caller's, kept until the next present.
  const FrameImage* shown() const { return shown_; }

 protected:
  virtual bool draw(const FrameImage& image) = 0;

 private:
  const FrameImage* shown_ = nullptr;
};

// The renderer is used where the user asked for acceleration through SDL's own hint, or where
// the video driver has no software surface (Wayland). Null, with SDL's error set, if neither
// can draw.
std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, bool aspect);
std::unique_ptr<Presenter> make_renderer_presenter(SDL_Window* window, bool aspect);
// `inner` on a made-up display refreshing at `hz` whose presents wait for the refresh.
std::unique_ptr<Presenter> make_waiting_presenter(std::unique_ptr<Presenter> inner, double hz);

}  // namespace vpc
