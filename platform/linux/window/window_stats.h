// When frames reached the screen, for the tests and the bench: said on stderr where
// DEMOS_WINDOW_STATS is set (read once), as the run goes and at its end.
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace vpc {

class WindowStats {
 public:
  enum class Path { timer, refresh };

  explicit WindowStats(const char* program)
      : program_(program), on_(getenv("DEMOS_WINDOW_STATS") != nullptr) {}

  // A line about the run as it goes.
  void report(const char* what) const {
    if (on_) fprintf(stderr, "%s: %s\n", program_, what);
  }
  // Frame `frame` first reached the screen `ms` after its retrace, on `path`.
  void presented(Path path, uint64_t frame, double ms) {
    if (path == Path::refresh && previous_frame_ != 0) {
      // From one refresh to the next, by how many frames the picture moved on.
      const uint64_t step = frame - previous_frame_;
      ++steps_[step < 3 ? step : 3];
      if (step == 2 && previous_step_ == 2) ++adjacent_doubles_;
      previous_step_ = step;
    }
    previous_frame_ = frame;
    ++presented_;
    (path == Path::timer ? timer_ : refresh_).add(ms);
  }
  // The figures of the whole run, with the display's rate as measured.
  void print(double measured_hz) const {
    if (!on_) return;
    fprintf(stderr, "%s: %llu frames presented; display %.3f Hz measured\n", program_,
            static_cast<unsigned long long>(presented_), measured_hz);
    for (const auto& [name, p] : {std::pair{"timer", timer_}, std::pair{"refresh", refresh_}}) {
      if (p.count == 0) continue;
      fprintf(stderr,
              "%s: %s path: %llu frames reached the screen %.4f ms after their retrace, "
              "deviation %.4f ms\n",
              program_, name, static_cast<unsigned long long>(p.count), p.mean(), p.deviation());
    }
    if (refresh_.count > 0) {
      fprintf(stderr,
              "%s: refresh path: the picture moved on by 1 frame %llu times, by 2 %llu times (%llu "
              "of them after a 2), by more %llu times\n",
              program_, static_cast<unsigned long long>(steps_[1]),
              static_cast<unsigned long long>(steps_[2]),
              static_cast<unsigned long long>(adjacent_doubles_),
              static_cast<unsigned long long>(steps_[3]));
    }
  }

 private:
  // How far after their retraces frames reached the screen, in ms.
  struct Lateness {
    uint64_t count = 0;
    double sum = 0, sum_sq = 0;
    void add(double ms) {
      ++count;
      sum += ms;
      sum_sq += ms * ms;
    }
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
    double deviation() const {
      return count > 1 ? sqrt(fmax(0.0, sum_sq / static_cast<double>(count) - mean() * mean())) : 0;
    }
  };

  const char* program_;
  const bool on_;
  uint64_t presented_ = 0;
  Lateness timer_, refresh_;
  uint64_t previous_frame_ = 0, previous_step_ = 0, adjacent_doubles_ = 0;
  uint64_t steps_[4] = {};  // refreshes after which the picture moved on by 0 (held), 1, 2, more
};

}  // namespace vpc
