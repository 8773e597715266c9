#include "emulator_session.h"

#include <stdio.h>
#include <string.h>

#include "host_clock.h"
#include "png_capture.h"

namespace vpc {

Session::Session(const HostOptions& options, const char* program, Display* display)
    : options_(options), program_(program), display_(display), machine_(&machine()) {
  machine_->reset();
  machine_->host = this;
  if (display_ != nullptr) image_ = std::make_unique<FrameImage>();
}

Session::~Session() { machine_->host = nullptr; }

int Session::run(void (*entry)()) {
  start_ns_ = monotonic_ns();
  // The program never returns of its own accord: every way a run ends jumps back here, past
  // program frames that hold nothing to clean up.
  if (setjmp(end_of_run_) == 0) {
    entry();
    end_run(0);
  }
  return status_;
}

void Session::wait_for(uint64_t dot) {
  if (display_ == nullptr) return;
  // A wake-up costs more than a quarter millisecond is worth; that skips the sleep for the end
  // of each retrace, two lines (64 us) after its start. The program may see such an edge a
  // little early, but the schedule is absolute, so nothing drifts.
  constexpr uint64_t shortest_sleep_ns = 250'000;
  const uint64_t target = start_ns_ + dots_to_ns(dot);
  if (target > monotonic_ns() + shortest_sleep_ns) sleep_until_ns(target);
}

void Session::retrace_begins(uint64_t frame) {
  // Keys pressed as the previous retrace began are let go now, then this frame's go down.
  for (int i = 0; i < held_count_; ++i) machine_->keyboard.event(release_event(*held_key_[i]));
  held_count_ = 0;
  while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame) {
    const ScheduledKey& k = options_.keys[next_key_++];
    if (k.frame < frame) continue;
    machine_->keyboard.event(press_event(*k.key));
    if (held_count_ < 8) held_key_[held_count_++] = k.key;
  }

  bool failed = false;
  for (const ScreenshotRequest& shot : options_.screenshots) {
    if (shot.frame != frame) continue;
    std::string error;
    if (!write_frame_png(shot.path, machine_->vga.vram, machine_->vga.dac, error)) {
      fprintf(stderr, "%s: --screenshot: %s\n", program_, error.c_str());
      failed = true;
      break;
    }
  }
  if (!failed && sink_ != nullptr) {
    std::string error;
    if (!sink_->take(machine_->vga, frame, error)) {
      fprintf(stderr, "%s: %s\n", program_, error.c_str());
      failed = true;
    }
  }
  if (failed) end_run(1);

  if (display_ != nullptr) {
    image_->frame = frame;
    memcpy(image_->pixels, machine_->vga.vram, frame_bytes);
    memcpy(image_->dac, machine_->vga.dac, dac_bytes);
    display_->show(*image_);
  }
  if (options_.frames != 0 && frame >= options_.frames) end_run(0);
}

volatile sig_atomic_t Session::stop_signal = 0;

void Session::poll() {
  if (stop_signal != 0) end_run(128 + stop_signal);
  if (display_ == nullptr) return;
  KeyEvent e;
  while (display_->next_key_event(e)) machine_->keyboard.event(e);
  if (display_->closed()) end_run(0);
}

void Session::video_mode_set(uint8_t mode) {
  if (display_ != nullptr && mode == 0x03) display_->end_graphics();
}

void Session::print(const char* bytes, size_t count) {
  fwrite(bytes, 1, count, stdout);
  fflush(stdout);
}

void Session::exit_program(uint8_t code) {
  end_run(code);
}

bool Session::keystroke_may_come() {
  if (display_ != nullptr || options_.frames != 0) return true;
  for (size_t i = next_key_; i < options_.keys.size(); ++i)
    if (options_.keys[i].key->queued) return true;
  fprintf(stderr, "%s: the program waits for a key at frame %llu and --keys has no more\n",
          program_, static_cast<unsigned long long>(machine_->frames_begun));
  end_run(3);
}

void Session::check_screenshots() {
  for (const ScreenshotRequest& shot : options_.screenshots) {
    if (shot.frame <= machine_->frames_begun) continue;
    fprintf(stderr, "%s: --screenshot %llu:%s was not taken: the run ended at frame %llu\n",
            program_, static_cast<unsigned long long>(shot.frame), shot.path.c_str(),
            static_cast<unsigned long long>(machine_->frames_begun));
    if (status_ == 0) status_ = 1;
  }
}

void Session::end_run(int status) {
  status_ = status;
  if (sink_ != nullptr) {
    std::string error;
    if (!sink_->finish(error)) {
      fprintf(stderr, "%s: %s\n", program_, error.c_str());
      if (status_ == 0) status_ = 1;
    }
    sink_ = nullptr;
  }
  check_screenshots();
  fflush(stdout);
  longjmp(end_of_run_, 1);
}

}  // namespace vpc
