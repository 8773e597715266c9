#include "frame_pacing.h"

#include <math.h>

namespace vpc {

RefreshClock::RefreshClock(double nominal_hz) : slope_(1e9 / (nominal_hz > 0 ? nominal_hz : 60)) {}

void RefreshClock::restart(int64_t t, double period) {
  base_ = t;
  intercept_ = 0;
  slope_ = period;
  weight_ = mean_n_ = mean_t_ = nn_ = nt_ = 0;
  last_n_ = 0;
  seen_ = 0;
  off_count_ = 0;
  started_ = true;
  add(0, 0);
}

// One more refresh in the weighted least-squares line, updated in place about the means so
// that nothing cancels however long the run.
void RefreshClock::add(int64_t n, double t) {
  const double x = static_cast<double>(n);
  weight_ = keep * weight_ + 1;
  const double dx = x - mean_n_;
  const double dt = t - mean_t_;
  mean_n_ += dx / weight_;
  mean_t_ += dt / weight_;
  nn_ = keep * nn_ + dx * (x - mean_n_);
  nt_ = keep * nt_ + dx * (t - mean_t_);
  if (nn_ > 0) slope_ = nt_ / nn_;
  intercept_ = mean_t_ - slope_ * mean_n_;
  last_n_ = n;
  ++seen_;
}

int64_t RefreshClock::observe(int64_t t) {
  if (!started_) {
    restart(t, slope_);
    return 0;
  }
  const double rel = static_cast<double>(t - base_);
  const int64_t n = llround((rel - intercept_) / slope_);
  const double residual = rel - (intercept_ + static_cast<double>(n) * slope_);
  // A refresh seen more than a quarter period off the grid was seen very late (a busy host), or
  // the display changed its rate: it is left out of the fit, and many in a row start a new one
  // at the rate they show.
  if (fabs(residual) > slope_ / 4 || n <= last_n_) {
    if (off_count_++ == 0) off_first_ = t;
    off_last_ = t;
    if (off_count_ >= lost_after) {
      const double period = static_cast<double>(off_last_ - off_first_) / (off_count_ - 1);
      // Between 10 and 1000 Hz, or the refreshes seen are no display's.
      restart(t, period >= 1e6 && period <= 1e8 ? period : slope_);
      return 0;
    }
    return n > last_n_ ? n : last_n_ + 1;
  }
  off_count_ = 0;
  add(n, rel);
  return n;
}

int64_t RefreshClock::refresh_time(int64_t n) const {
  return base_ + llround(intercept_ + static_cast<double>(n) * slope_);
}

uint64_t FramePacer::refresh_seen(int64_t t, int64_t origin) {
  const int64_t next = clock_.refresh_time(clock_.observe(t) + 1);
  const int64_t delay = llround(clock_.period_ns()) + margin_ns;
  return frame_for_refresh(next - delay, origin);
}

PresentProbe::Verdict PresentProbe::returned(int64_t t) {
  if (verdict_ != Verdict::undecided) return verdict_;
  times_[count_++] = t;
  if (count_ < presents) return verdict_;
  // Waiting, most fall within an eighth of a period of one another; going round, about a
  // quarter do.
  const int n = presents - settling;
  int together = 0;
  for (int i = settling; i < presents; ++i) {
    int near = 0;
    for (int j = settling; j < presents; ++j) {
      const double d = fmod(static_cast<double>(times_[j] - times_[i]), period_ns_);
      near += fmin(fabs(d), period_ns_ - fabs(d)) <= period_ns_ / 8;
    }
    together = near > together ? near : together;
  }
  taken_ns_ = static_cast<double>(times_[presents - 1] - times_[settling - 1]) / n;
  verdict_ =
      taken_ns_ >= period_ns_ / 2 && together >= 0.6 * n ? Verdict::waiting : Verdict::not_waiting;
  return verdict_;
}

bool QuickPresents::returned(int64_t t) {
  quick_ = any_ && static_cast<double>(t - previous_) < period_ns_ / 4 ? quick_ + 1 : 0;
  previous_ = t;
  any_ = true;
  return quick_ >= PresentProbe::presents;
}

}  // namespace vpc
