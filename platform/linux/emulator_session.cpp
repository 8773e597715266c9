#include "emulator_session.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host_clock.h"

namespace vpc {

std::atomic<int> Session::stop_signal{0};

Session::Session(const HostOptions& options, const char* program, Display* display)
    : options_(options),
      program_(program),
      display_(display),
      machine_(&machine()),
      // Headless on a terminal only: in the window the picture shows the run going.
      progress_(
          display == nullptr && !options.quiet && ProgressLine::shows_on(stderr) ? stderr : nullptr,
          options.frames, !options.records.empty(), monotonic_ns()) {
  machine_->reset();
  machine_->host = this;
  progress_.done_by([this](uint64_t frame) { return frames_done(frame); });
  if (display_ == nullptr && options_.frames == 0) {
    uint64_t last = 0;
    for (const ScheduledKey& k : options_.keys) last = std::max(last, k.frame);
    for (const ScreenshotRequest& s : options_.screenshots) last = std::max(last, s.frame);
    last_allowed_frame_ = last + frames_allowed_after_script;
  }
}

Session::~Session() {
  machine_->host = nullptr;
}

int Session::run(ProgramEntry entry) {
  start_ns_ = monotonic_ns();
  if (display_ != nullptr) display_->retrace_clock(start_ns_);
  // The program never returns of its own accord: every way a run ends jumps back here, past
  // program frames that hold nothing to clean up.
  if (setjmp(end_of_run_) == 0) {
    entry();
    end_run(End::program, 0);
  }
  finish_run();
  return status_;
}

void Session::wait_for(uint64_t dot) {
  if (display_ == nullptr) return;
  // A wake-up costs more than a quarter millisecond is worth; that skips the sleep for the end
  // of each retrace, two lines (64 us) after its start. The program may see such an edge a
  // little early, but the schedule is absolute, so nothing drifts.
  constexpr uint64_t shortest_sleep_ns = 250'000;
  uint64_t target = start_ns_ + dots_to_ns(dot);
  const uint64_t now = monotonic_ns();
  // After the process was stopped, or the machine suspended, the clock takes up from now, as
  // the page's does, rather than run every missed retrace in a burst.
  if (now > target + max_lag_ns) {
    start_ns_ += now - target;
    target = now;
    display_->retrace_clock(start_ns_);
  }
  if (target > now + shortest_sleep_ns) sleep_until_ns(target);
}

void Session::retrace_begins(uint64_t frame) {
  if (last_allowed_frame_ != 0 && frame > last_allowed_frame_) end_run(End::no_end, 3);

  // Keys pressed as the previous retrace began are let go now, then this frame's go down.
  // The list is in frame order, so each frame's keys are one run of it.
  for (size_t i = held_begin_; i < held_end_; ++i)
    machine_->keyboard.event(release_event(*options_.keys[i].key));
  while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame < frame) ++next_key_;
  held_begin_ = next_key_;
  while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame == frame)
    machine_->keyboard.event(press_event(*options_.keys[next_key_++].key));
  held_end_ = next_key_;

  if (!show(frame)) end_run(End::failed, 1);
  progress_.frame_begun(frame);
  if (options_.frames != 0 && frame >= options_.frames) end_run(End::frame_limit, 0);
}

uint64_t Session::frames_done(uint64_t frame) const {
  uint64_t done = frame;
  for (const FrameSink* sink : sinks_) done = std::min(done, sink->frames_done(frame));
  return done;
}

bool Session::show(uint64_t frame) {
  bool wanted = false;
  for (const FrameSink* sink : sinks_) wanted = wanted || sink->wants(frame);
  if (!wanted) return true;
  const Vga& vga = machine_->vga;
  const FrameView view{frame, vga.vram, vga.dac(), vga.colours()};
  std::string error;
  for (FrameSink* sink : sinks_) {
    if (sink->wants(frame) && !sink->take(view, error)) {
      failure_ = error;
      return false;
    }
  }
  return true;
}

void Session::poll() {
  if (stop_signal.load(std::memory_order_relaxed) != 0) end_run(End::signal, 128 + stop_signal);
  if (display_ == nullptr) return;
  KeyEvent e;
  while (display_->next_key_event(e)) machine_->keyboard.event(e);
  if (display_->closed()) end_run(End::closed, 0);
}

void Session::video_mode_set(uint8_t mode) {
  if (display_ != nullptr && mode == text_mode_03h) display_->end_graphics();
}

void Session::print(const char* bytes, size_t count) {
  if (stdout_errno_ != 0) return;
  progress_.clear();  // the program's text starts at the start of a line
  if (fwrite(bytes, 1, count, stdout) != count || fflush(stdout) != 0) stdout_errno_ = errno;
}

void Session::exit_program(uint8_t code) {
  end_run(End::program, code);
}

void Session::end_run(End why, int status) {
  end_ = why;
  status_ = status;
  longjmp(end_of_run_, 1);
}

// A message may hold several failures, a line each; each is said once, with the program's
// name.
void Session::report(const std::string& message) {
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(message.find('\n', start), message.size());
    std::string line = message.substr(start, end - start);
    if (std::find(said_.begin(), said_.end(), line) == said_.end()) {
      fprintf(stderr, "%s: %s\n", program_, line.c_str());
      said_.push_back(std::move(line));
    }
    if (end == message.size()) return;
    start = end + 1;
  }
}

void Session::finish_run() {
  const unsigned long long frames = machine_->frames_begun;
  // Messages start on a line of their own; the line stays while the recordings finish.
  if (end_ == End::failed || end_ == End::no_end) progress_.clear();
  if (end_ == End::failed) report(failure_);
  if (end_ == End::no_end) {
    fprintf(stderr,
            "%s: stopped after frame %llu: the program had not ended %llu frames after the "
            "last frame --keys or --screenshot names (use --frames to run longer)\n",
            program_, static_cast<unsigned long long>(last_allowed_frame_),
            static_cast<unsigned long long>(frames_allowed_after_script));
  }
  // The sinks finish on this thread; beside it the progress line is kept, and a stop from
  // outside hurries them, whether it came before the end or while they finish.
  std::vector<std::string> errors;
  {
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;
    std::string names;
    for (const std::string& path : options_.records) names += (names.empty() ? "" : ", ") + path;
    std::thread watch([&] {
      bool hurried = false;
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        if (!hurried && stop_signal.load(std::memory_order_relaxed) != 0) {
          hurried = true;
          for (FrameSink* sink : sinks_) sink->hurry();
        }
        if (!names.empty()) progress_.finishing(frames, names);
        if (changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return over; })) return;
      }
    });
    for (FrameSink* sink : sinks_) {
      std::string error;
      if (!sink->finish(error)) errors.push_back(error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      over = true;
    }
    changed.notify_all();
    watch.join();
  }
  if (end_ != End::signal && stop_signal.load() != 0) status_ = 128 + stop_signal.load();
  for (const std::string& error : errors) {
    progress_.clear();
    // A sink that failed a frame fails its finish with that error again: said once.
    report(error);
    if (status_ == 0) status_ = 1;
  }
  sinks_.clear();
  progress_.clear();
  for (const ScreenshotRequest& shot : options_.screenshots) {
    if (shot.frame <= machine_->frames_begun || end_ == End::failed) continue;
    fprintf(stderr, "%s: --screenshot %llu:%s was not taken: the run ended at frame %llu\n",
            program_, static_cast<unsigned long long>(shot.frame), shot.path.c_str(), frames);
    if (status_ == 0) status_ = 1;
  }
  if (stdout_errno_ == 0 && fflush(stdout) != 0) stdout_errno_ = errno;
  if (stdout_errno_ != 0) {
    fprintf(stderr, "%s: cannot write to standard output: %s\n", program_, strerror(stdout_errno_));
    if (status_ == 0) status_ = 1;
  }
}

}  // namespace vpc
