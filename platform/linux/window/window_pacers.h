// When the window puts each frame up: a pacer per way of pacing. Presents that wait for the
// display's refresh pace the loop themselves, and each refresh shows the frame the rule gives
// (frame_pacing.h); where they do not wait, or on a variable-refresh display, each frame is
// presented at its own retrace time by the clock. Which of the two holds is found out by
// probing, afresh for each display mode.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <memory>

#include "frame_image.h"
#include "frame_pacing.h"
#include "host_clock.h"
#include "window_display.h"

namespace vpc {

// What a pacer asks of the window's loop.
class PacerLoop {
 public:
  // Handles events until `deadline`; false if one came first and the loop should look again.
  virtual bool wait_until(int64_t deadline) = 0;
  // Handles the events that come within `ms`.
  virtual void wait_for_events(int ms) = 0;
  // A line for the statistics.
  virtual void report(const char* what) = 0;

 protected:
  ~PacerLoop() = default;
};

class WindowPacer {
 public:
  enum class Mode { probing, refresh, timer };

  virtual ~WindowPacer() = default;
  virtual Mode mode() const = 0;
  // Frames up to `newest` are there and `shown` is on the screen, before the loop handles its
  // events: false, having waited or handled events, for the loop to look again.
  virtual bool ready(uint64_t, uint64_t, int64_t, PacerLoop&) { return true; }
  // After the events: the frame to put up now (null: the one on show again); false, having
  // waited, for the loop to look again.
  virtual bool take(WindowDisplay& display, uint64_t shown, int64_t origin, PacerLoop& loop,
                    const FrameImage*& frame) = 0;
  // The present returned at `t`: the mode to go on in.
  virtual Mode returned(int64_t t, PacerLoop& loop) = 0;
};

// Each frame at its own retrace time, on the clock.
class TimerPacer final : public WindowPacer {
 public:
  // A frame is presented this long after its retrace began: by then the program has made it.
  static constexpr int64_t delay_ns = 2'000'000;

  Mode mode() const override { return Mode::timer; }
  bool ready(uint64_t newest, uint64_t shown, int64_t origin, PacerLoop& loop) override {
    if (newest > shown) return true;
    // The next frame is due at its retrace time; one that is late is looked for each
    // millisecond.
    const int64_t due = retrace_time(shown + 1, origin) + delay_ns;
    if (static_cast<int64_t>(monotonic_ns()) < due) {
      loop.wait_until(due);
    } else {
      loop.wait_for_events(1);
    }
    return false;
  }
  bool take(WindowDisplay& display, uint64_t shown, int64_t origin, PacerLoop& loop,
            const FrameImage*& frame) override {
    // The next frame at its own retrace time, or at once after a gap.
    const int64_t due = retrace_time(shown + 1, origin) + delay_ns;
    if (shown != 0 && static_cast<int64_t>(monotonic_ns()) < due && !loop.wait_until(due))
      return false;
    const int64_t at = static_cast<int64_t>(monotonic_ns()) - delay_ns;
    frame = display.take_up_to(std::max(frame_for_refresh(at, origin), shown + 1));
    return true;
  }
  Mode returned(int64_t, PacerLoop&) override { return Mode::timer; }
};

// Presents given back to back, each the newest frame, until the probe tells whether they wait.
class ProbingPacer final : public WindowPacer {
 public:
  explicit ProbingPacer(double nominal_hz) : nominal_hz_(nominal_hz), probe_(nominal_hz) {}

  Mode mode() const override { return Mode::probing; }
  bool take(WindowDisplay& display, uint64_t, int64_t, PacerLoop&,
            const FrameImage*& frame) override {
    frame = display.take_fresh();
    return true;
  }
  Mode returned(int64_t t, PacerLoop& loop) override {
    const PresentProbe::Verdict verdict = probe_.returned(t);
    if (verdict == PresentProbe::Verdict::undecided) return Mode::probing;
    char line[240];
    if (verdict == PresentProbe::Verdict::waiting) {
      snprintf(line, sizeof line,
               "presents wait for the display's refresh (%.0f Hz reported): each refresh "
               "shows the frame whose retrace began before it",
               nominal_hz_);
    } else {
      snprintf(line, sizeof line,
               "presents do not wait for the display (each takes %.3f ms; %.0f Hz reported): "
               "each frame is presented at its own retrace time",
               probe_.taken_ns() / 1e6, nominal_hz_);
    }
    loop.report(line);
    return verdict == PresentProbe::Verdict::waiting ? Mode::refresh : Mode::timer;
  }

 private:
  const double nominal_hz_;
  PresentProbe probe_;
};

// Presents that wait pace the loop: each puts up the frame the rule gives for the refresh after
// the one the last present returned at, until they stop waiting.
class RefreshPacer final : public WindowPacer {
 public:
  RefreshPacer(FramePacer& pacer, double nominal_hz) : pacer_(pacer), quick_(nominal_hz) {}

  Mode mode() const override { return Mode::refresh; }
  void last_returned(int64_t t) { last_return_ = t; }
  bool take(WindowDisplay& display, uint64_t, int64_t origin, PacerLoop&,
            const FrameImage*& frame) override {
    frame = display.take_up_to(pacer_.refresh_seen(last_return_, origin));
    return true;
  }
  Mode returned(int64_t t, PacerLoop& loop) override {
    last_return_ = t;
    if (!quick_.returned(t)) return Mode::refresh;
    loop.report("presents no longer wait for the display: each frame at its own retrace time");
    return Mode::timer;
  }

 private:
  FramePacer& pacer_;
  QuickPresents quick_;
  int64_t last_return_ = 0;
};

}  // namespace vpc
