// Frames drawn by a GPU renderer: the picture as a texture, enlarged by whole numbers with sharp
// pixels into a target, then smoothly to the window, presented in step with the display.
#include "frame_scaler.h"
#include "presenter.h"

namespace vpc {
namespace {

class RendererPresenter final : public Presenter {
 public:
  RendererPresenter(SDL_Window* window, bool aspect) : window_(window), aspect_(aspect) {
    picture_window_ = window;
  }
  ~RendererPresenter() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  bool start() {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // Without vertical-blank support any renderer will do; presents may then return without
    // waiting.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screen_width, screen_height);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    return true;
  }

  const char* name() const override { return "renderer"; }
  void resized() override {}

 protected:
  bool draw(const FrameImage& image) override {
    int w, h;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
    const PictureRect rect = fit_picture(w, h, aspect_);
    // Integer division rounds the factor down: a rectangle 2.5 times the picture's width gives 2,
    // and one narrower than the picture gives 1.
    const int kx = rect.w >= screen_width ? rect.w / screen_width : 1;
    const int ky = rect.h >= screen_height ? rect.h / screen_height : 1;
    // The target is kept while both factors stay the same. If creating it failed, the null pointer
    // makes the next draw try again.
    if (enlarged_ == nullptr || kx != kx_ || ky != ky_) {
      if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
      enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    screen_width * kx, screen_height * ky);
      if (enlarged_ != nullptr) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
      kx_ = kx;
      ky_ = ky;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < screen_height; ++y) {
      // Rows are stepped by the pitch in bytes, which may exceed the width times four.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < screen_width; ++x)
        row[x] = 0xFF000000u | image.colours[image.pixels[y * screen_width + x]];
    }
    SDL_UnlockTexture(texture_);
    sent_bytes_ = static_cast<size_t>(screen_width) * screen_height * 4;

    SDL_Rect dst{rect.x, rect.y, rect.w, rect.h};
    // With no usable target the picture is copied straight to the window, enlarged with
    // nearest-pixel scaling.
    const bool through_target =
        enlarged_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_) == 0;
    if (through_target) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      // Back to the window, or the clear and copy below would land in the target.
      SDL_SetRenderTarget(renderer_, nullptr);
    }
    // Black fills whatever the picture's rectangle leaves uncovered; the back buffer's contents
    // are not kept across presents.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, through_target ? enlarged_ : texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  SDL_Window* window_ = nullptr;
  const bool aspect_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;
  int kx_ = 0, ky_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> make_renderer_presenter(SDL_Window* window, bool aspect) {
  auto presenter = std::make_unique<RendererPresenter>(window, aspect);
  if (!presenter->start()) return nullptr;
  return presenter;
}

}  // namespace vpc
