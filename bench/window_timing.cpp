// A windowed run of either program that notes the wall-clock time at which each retrace
// begins and, at the end, prints how steady the frames were:
//   window_timing intro|cycler [the programs' options, e.g. --frames 701 --record x.gif]
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "cycler.h"
#include "frame_sink.h"
#include "host_clock.h"
#include "host_main.h"
#include "host_options.h"
#include "intro.h"
#include "virtual_pc.h"

namespace {

class RetraceLog final : public vpc::FrameSink {
 public:
  RetraceLog() { times_.reserve(1 << 20); }
  bool take(const vpc::FrameView&, std::string&) override {
    times_.push_back(vpc::monotonic_ns());
    return true;
  }
  bool finish(std::string&) override {
    report();
    return true;
  }

 private:
  void report() const {
    const double nominal_ms = 1e3 * vpc::dots_per_frame / vpc::dot_clock_hz;
    const size_t n = times_.size();
    if (n < 2) {
      printf("timing: frames=%zu\n", n);
      return;
    }
    double sum = 0, sum_sq = 0, worst = 0, shortest = 1e9;
    int late = 0;  // intervals of more than one and a half frames: a frame shown late
    for (size_t i = 1; i < n; ++i) {
      const double ms = static_cast<double>(times_[i] - times_[i - 1]) / 1e6;
      sum += ms;
      sum_sq += ms * ms;
      if (ms > worst) worst = ms;
      if (ms < shortest) shortest = ms;
      if (ms > 1.5 * nominal_ms) ++late;
    }
    const double count = static_cast<double>(n - 1);
    const double mean = sum / count;
    const double deviation = sqrt(fmax(0.0, sum_sq / count - mean * mean));
    const double span_s = static_cast<double>(times_.back() - times_.front()) / 1e9;
    printf(
        "timing: frames=%zu rate_hz=%.3f nominal_ms=%.4f mean_ms=%.4f sd_ms=%.4f "
        "min_ms=%.3f max_ms=%.3f late=%d drift_ms=%.3f\n",
        n, count / span_s, nominal_ms, mean, deviation, shortest, worst, late,
        span_s * 1e3 - count * nominal_ms);
  }
  std::vector<uint64_t> times_;
};

}  // namespace

int main(int argc, char** argv) {
  vpc::ProgramEntry entry = nullptr;
  if (argc >= 2 && strcmp(argv[1], "intro") == 0) entry = intro_main;
  if (argc >= 2 && strcmp(argv[1], "cycler") == 0) entry = cycler_main;
  if (entry == nullptr) {
    fprintf(stderr, "usage: window_timing intro|cycler [options of the program]\n");
    return 2;
  }
  vpc::HostOptions options;
  std::string message;
  if (vpc::parse_host_options(argc - 1, argv + 1, options, message) != vpc::ParseOutcome::run) {
    fprintf(stderr, "window_timing: %s\n", message.c_str());
    return 2;
  }
  // The retraces are logged as the window takes them, with any recording behind them, as in
  // the programs' own windows.
  RetraceLog log;
  std::unique_ptr<vpc::RecorderThread> recording;
  if (!vpc::start_recording(options, recording, message)) {
    fprintf(stderr, "window_timing: %s\n", message.c_str());
    return 1;
  }
  std::vector<vpc::FrameSink*> sinks{&log};
  if (recording) sinks.push_back(recording.get());
  return vpc::run_windowed(options, argv[1], entry, sinks);
}
