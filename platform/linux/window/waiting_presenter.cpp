// A display whose presents wait for its refresh, made up around another presenter, for the
// tests and the bench: Xvfb has no vertical blank, and the window's refresh path needs one.
// Chosen with DEMOS_SIMULATED_REFRESH_HZ; each present returns at the next refresh of an even
// grid at that rate, and says when that refresh was, as a display's present-complete events do.
#include <math.h>

#include "host_clock.h"
#include "presenter.h"

namespace vpc {
namespace {

class WaitingPresenter final : public Presenter {
 public:
  WaitingPresenter(std::unique_ptr<Presenter> inner, double hz)
      : inner_(std::move(inner)), period_ns_(1e9 / hz), start_ns_(monotonic_ns()) {}

  const char* name() const override { return inner_->name(); }
  Look look() const override { return inner_->look(); }
  void resized() override { inner_->resized(); }
  bool picture(std::vector<uint8_t>& rgb, int& w, int& h) override {
    return inner_->picture(rgb, w, h);
  }

 protected:
  bool draw(const FrameImage& image) override {
    const bool drawn = inner_->present(&image);
    const double since = static_cast<double>(monotonic_ns() - start_ns_);
    const uint64_t refresh =
        start_ns_ + static_cast<uint64_t>(ceil(since / period_ns_) * period_ns_);
    sleep_until_ns(refresh);
    refresh_time_ = static_cast<int64_t>(refresh);
    return drawn;
  }

 private:
  std::unique_ptr<Presenter> inner_;
  const double period_ns_;
  const uint64_t start_ns_;
};

}  // namespace

std::unique_ptr<Presenter> make_waiting_presenter(std::unique_ptr<Presenter> inner, double hz) {
  return std::make_unique<WaitingPresenter>(std::move(inner), hz);
}

}  // namespace vpc
