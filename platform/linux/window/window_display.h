// The window as the session sees it: the frames it is shown, the keys typed into it, and
// whether it was closed. Frames are taken on the program's thread and drawn on the main one.
#pragma once

#include <stdint.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "emulator_session.h"
#include "frame_handoff.h"
#include "frame_sink.h"

namespace vpc {

class WindowDisplay final : public Display, public FrameSink {
 public:
  // FrameSink, on the program's thread.
  bool take(const FrameView& frame, std::string&) override {
    // Not woken: a wake-up is an event sent to the window on an X connection of SDL's own,
    // which the server may take after the window is gone (BadWindow, and Xlib ends the
    // process). The main thread waits for frames by their time, and otherwise looks often.
    frames_.publish(frame, origin_);
    return true;
  }
  bool finish(std::string&) override { return true; }

  // Display, on the program's thread.
  void end_graphics() override { graphics_ended_ = true; }
  bool next_key_event(KeyEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keys_.empty()) return false;
    event = keys_.front();
    keys_.pop_front();
    return true;
  }
  bool closed() override { return closed_; }
  void retrace_clock(uint64_t origin_ns) override { origin_ = static_cast<int64_t>(origin_ns); }

  // On the main thread.
  void push_key(const KeyEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(e);
  }
  // The window was closed, or the display lost: the run ends as a closed window ends it, and
  // the exit status is the caller's to give.
  void close() { closed_ = true; }
  bool graphics_ended() const { return graphics_ended_; }
  bool newest(uint64_t& frame, int64_t& origin) const { return frames_.newest(frame, origin); }
  // The newest frame up to `frame` if it is new since the last call; it stays valid until the
  // next one.
  const FrameImage* take_up_to(uint64_t frame) { return frames_.take_up_to(frame); }
  const FrameImage* take_fresh() { return frames_.take_fresh(); }

 private:
  FrameHandoff frames_;
  int64_t origin_ = 0;  // the program's thread's
  std::mutex mutex_;    // for the keys
  std::deque<KeyEvent> keys_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> graphics_ended_{false};
};

}  // namespace vpc
