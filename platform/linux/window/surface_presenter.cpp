// Frames drawn into the window's software surface: converted and scaled here, only where they
// changed, then handed to the window system as the changed rectangles.
#include <vector>

#include "frame_scaler.h"
#include "presenter.h"

namespace vpc {
namespace {

class SurfacePresenter final : public Presenter {
 public:
  SurfacePresenter(SDL_Window* window, bool aspect) : window_(window), aspect_(aspect) {
    picture_window_ = window;
  }
  ~SurfacePresenter() override {
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
  }

  const char* name() const override { return "surface"; }
  void resized() override { stale_ = true; }

 protected:
  bool draw(const FrameImage& image) override {
    bool whole = stale_;
    if (stale_ && !configure()) return false;
    if (rect_.w <= 0 || rect_.h <= 0) return false;

    uint8_t* out;
    int pitch;
    if (staging_ != nullptr) {
      out = static_cast<uint8_t*>(staging_->pixels);
      pitch = staging_->pitch;
    } else {
      pitch = surface_->pitch;
      out = static_cast<uint8_t*>(surface_->pixels) + rect_.y * pitch + rect_.x * 4;
    }
    const std::vector<RowSpan>& spans = scaler_.render(image.view(), out, pitch);
    if (staging_ != nullptr) {
      for (const RowSpan& s : spans) {
        SDL_Rect src{s.left, s.first, s.right - s.left, s.end - s.first};
        SDL_Rect dst{rect_.x + s.left, rect_.y + s.first, 0, 0};
        SDL_BlitSurface(staging_, &src, surface_, &dst);
      }
    }
    if (whole) {
      sent_bytes_ = static_cast<size_t>(surface_->w) * surface_->h * 4;
      return SDL_UpdateWindowSurface(window_) == 0;
    }
    sent_bytes_ = 0;
    for (const RowSpan& s : spans)
      sent_bytes_ += static_cast<size_t>(s.right - s.left) * (s.end - s.first) * 4;
    if (spans.empty()) return false;
    rects_.clear();
    for (const RowSpan& s : spans)
      rects_.push_back(
          SDL_Rect{rect_.x + s.left, rect_.y + s.first, s.right - s.left, s.end - s.first});
    return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) ==
           0;
  }

 private:
  // A new surface: black borders, and the scaler set up for its size and pixel layout.
  bool configure() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return false;
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    rect_ = fit_picture(surface_->w, surface_->h, aspect_);
    PixelLayout layout;
    const SDL_PixelFormat* f = surface_->format;
    // Pixels of 8-bit channels are written in place; any other layout goes through a staging
    // surface that SDL converts.
    const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
                        f->Rshift % 8 == 0 && f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
    if (staging_ != nullptr) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (direct) {
      layout = {f->Rshift, f->Gshift, f->Bshift};
    } else {
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, rect_.w, rect_.h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (staging_ == nullptr) return false;
    }
    scaler_.configure(rect_.w, rect_.h, layout);
    stale_ = false;
    return true;
  }

  SDL_Window* window_ = nullptr;
  const bool aspect_;
  SDL_Surface* surface_ = nullptr;  // the window's; SDL owns it
  SDL_Surface* staging_ = nullptr;
  PictureRect rect_;
  FrameScaler scaler_;
  std::vector<SDL_Rect> rects_;
  bool stale_ = true;
};

}  // namespace

std::unique_ptr<Presenter> make_surface_presenter(SDL_Window* window, bool aspect) {
  if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
  return std::make_unique<SurfacePresenter>(window, aspect);
}

}  // namespace vpc
