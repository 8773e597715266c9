// When a frame is shown: the one rule every host follows to put the retrace clock's frames on
// a display that refreshes at a rate of its own, and the display's refresh timeline as learnt
// from the times its refreshes are seen. The window and the page share this file.
//
// The rule: a refresh shows the frame whose retrace last began before that refresh. On a fixed
// rate that spreads the difference evenly: at 60 Hz about 10.09 frames a second are never
// shown, never two in a row; at 120 Hz each frame is held one or two refreshes; at twice the
// retrace rate, exactly two. Times are nanoseconds of one host clock.
#pragma once

#include <stdint.h>

#include "virtual_pc.h"

namespace vpc {

// The retrace period in nanoseconds (14.268 ms), for estimates; exact times use dots_to_ns.
constexpr double retrace_period_ns = 1e9 * static_cast<double>(dots_per_frame) / dot_clock_hz;

// Retraces begun by `ns` after the clock's origin, the inverse of dots_to_ns: retrace k begins
// at dots_to_ns(k * dots_per_frame), and this is the largest such k at or before `ns`.
constexpr uint64_t retraces_begun_by(uint64_t ns) {
  // k * dots_per_frame * 40000 / 1007 < ns + 1, worked in two parts so nothing overflows.
  constexpr uint64_t per_frame = dots_per_frame * 40000;
  const uint64_t high = (ns + 1) / per_frame;
  const int64_t rest = static_cast<int64_t>((ns + 1) % per_frame * 1007) - 1;
  return rest < 0 ? high * 1007 - 1 : high * 1007 + static_cast<uint64_t>(rest) / per_frame;
}

// The rule: the frame shown by a refresh at `refresh`, for a retrace clock whose dot 0 fell at
// `origin`. Zero before the first retrace.
constexpr uint64_t frame_for_refresh(int64_t refresh, int64_t origin) {
  return refresh < origin ? 0 : retraces_begun_by(static_cast<uint64_t>(refresh - origin));
}

// The time retrace `frame` began, on the clock of `origin`.
constexpr int64_t retrace_time(uint64_t frame, int64_t origin) {
  return origin + static_cast<int64_t>(dots_to_ns(frame * dots_per_frame));
}

// A fixed-rate display's refreshes, learnt from the times they are seen: a present that
// returned once the display took its picture, an animation frame's time stamp. Those come a
// little late by varying amounts, now and then very late, and some refreshes are not seen at
// all. A straight line fitted through every refresh seen, the older ones weighing less over a
// minute or so, gives refreshes on an even grid that moves by microseconds from one refresh to
// the next; that steadiness is what keeps the rule's pattern even.
class RefreshClock {
 public:
  // `nominal_hz`: what the system says (whole hertz, often), until the refreshes tell.
  explicit RefreshClock(double nominal_hz);

  // A refresh was seen at `t`; returns its number on the grid (the first seen is 0).
  int64_t observe(int64_t t);
  // Where refresh `n` falls on the grid.
  int64_t refresh_time(int64_t n) const;
  double period_ns() const { return slope_; }
  // Enough refreshes seen for the grid to be trusted.
  bool steady() const { return seen_ >= steady_after; }

 private:
  static constexpr double keep = 1 - 1.0 / 4096;  // each refresh's weight, a refresh later
  static constexpr int steady_after = 16;
  static constexpr int lost_after = 12;  // refreshes in a row off the grid: a new display rate

  void restart(int64_t t, double period);
  void add(int64_t n, double t);

  int64_t base_ = 0;                  // the time of refresh 0; the fit is relative to it
  double intercept_ = 0, slope_ = 0;  // the grid: refresh n at base_ + intercept_ + n slope_
  // The weighted fit: total weight, means, and sums of products about the means.
  double weight_ = 0, mean_n_ = 0, mean_t_ = 0, nn_ = 0, nt_ = 0;
  int64_t last_n_ = 0;
  int seen_ = 0;
  // Refreshes seen off the grid since the last one on it: first and last time, and how many.
  int64_t off_first_ = 0, off_last_ = 0;
  int off_count_ = 0;
  bool started_ = false;
};

// The rule for a host that sees each refresh of a fixed-rate display as it comes and then puts
// up the picture for the next one. That picture must already be there: the rule is applied
// `delay` earlier than the refresh (one period, and a margin for a frame that reaches the host
// a little after its retrace began), which moves every frame by the same amount and so keeps
// the pattern.
class FramePacer {
 public:
  static constexpr int64_t margin_ns = 2'000'000;

  explicit FramePacer(double nominal_hz) : clock_(nominal_hz) {}
  // A refresh was seen at `t`: the frame for the next one, for a retrace clock whose dot 0 fell
  // at `origin`.
  uint64_t refresh_seen(int64_t t, int64_t origin);
  const RefreshClock& clock() const { return clock_; }

 private:
  RefreshClock clock_;
};

// Whether a display's presents wait for its refresh, told from the times a run of presents given
// back to back returned. Waiting, they return on the refresh, so their times fall at one place
// in the refresh period however long each takes, and they come a period or more apart; not
// waiting, they return when done, and their times go round the period. A busy machine makes
// some late, and the first few may include the window's mapping or a switch to fullscreen.
class PresentProbe {
 public:
  static constexpr int presents = 24;
  enum class Verdict { undecided, waiting, not_waiting };

  explicit PresentProbe(double nominal_hz) : period_ns_(1e9 / (nominal_hz > 0 ? nominal_hz : 60)) {}
  // A present returned at `t`: the verdict, once `presents` have.
  Verdict returned(int64_t t);
  // How long each present took, past the first few, once decided.
  double taken_ns() const { return taken_ns_; }

 private:
  static constexpr int settling = 3;  // presents left out at the start

  double period_ns_;
  int64_t times_[presents] = {};
  int count_ = 0;
  Verdict verdict_ = Verdict::undecided;
  double taken_ns_ = 0;
};

// On the refresh path: presents that stop waiting (a compositor that no longer throttles,
// another display) leave it, once PresentProbe::presents in a row each returned within a
// quarter period of the one before.
class QuickPresents {
 public:
  explicit QuickPresents(double nominal_hz)
      : period_ns_(1e9 / (nominal_hz > 0 ? nominal_hz : 60)) {}
  // A present returned at `t`: true once presents no longer wait.
  bool returned(int64_t t);

 private:
  double period_ns_;
  int64_t previous_ = 0;
  bool any_ = false;
  int quick_ = 0;
};

}  // namespace vpc
