// The picture a presenter shows, for --rendered's F12: by default the software scaler's at the
// window's size, which is what the surface, the renderer and OpenGL's sharp look all show.
#include "frame_scaler.h"
#include "presenter.h"

namespace vpc {

bool Presenter::picture(std::vector<uint8_t>& rgb, int& w, int& h) {
  if (shown_ == nullptr || picture_window_ == nullptr) return false;
  int window_w, window_h;
  SDL_GetWindowSizeInPixels(picture_window_, &window_w, &window_h);
  const PictureRect rect = fit_picture(window_w, window_h, true);
  if (rect.w <= 0 || rect.h <= 0) return false;
  FrameScaler scaler;
  scaler.configure(rect.w, rect.h, PixelLayout{});
  std::vector<uint32_t> pixels(static_cast<size_t>(rect.w) * rect.h);
  scaler.render(shown_->view(), reinterpret_cast<uint8_t*>(pixels.data()), rect.w * 4);
  rgb.resize(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  w = rect.w;
  h = rect.h;
  return true;
}

}  // namespace vpc
