// The latest frames, from the program's thread to the window's. The writer always has a slot of
// its own to fill, the reader always has the one it shows, and two more hold the newest two
// finished frames: a refresh may want the one before the newest, the frame whose retrace began
// before that refresh. A retrace costs one copy; the lock is held only to trade slot numbers,
// never for a copy, so neither side waits on the other's work.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>

#include "frame_image.h"
#include "frame_view.h"

namespace vpc {

class FrameHandoff {
 public:
  FrameHandoff() : slots_(std::make_unique<FrameImage[]>(slot_count)) { state_[0] = writing; }

  // Writer: copies the frame into its slot and makes it the newest. `origin` is the retrace
  // clock's dot 0 on the monotonic clock, as it was for this frame.
  void publish(const FrameView& frame, int64_t origin) {
    slots_[back_].copy_from(frame);
    std::lock_guard<std::mutex> lock(mutex_);
    state_[back_] = finished;
    newest_ = back_;
    origin_ = origin;
    newest_frame_ = frame.frame;
    // A free slot, or else the oldest finished one but the newest: with the reader's, that
    // leaves two, so one of them always is.
    int next = -1;
    for (int i = 0; i < slot_count && next < 0; ++i)
      if (state_[i] == free) next = i;
    if (next < 0) {
      for (int i = 0; i < slot_count; ++i) {
        if (state_[i] == finished && i != newest_ &&
            (next < 0 || slots_[i].frame < slots_[next].frame))
          next = i;
      }
    }
    back_ = next;
    state_[back_] = writing;
  }

  // Reader: whether a frame newer than the one shown is waiting.
  bool has_fresh() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return newest_ >= 0 && state_[newest_] == finished && slots_[newest_].frame > shown_frame();
  }
  // Reader: the newest frame's number and the clock's origin for it; false before the first.
  bool newest(uint64_t& frame, int64_t& origin) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (newest_ < 0) return false;
    frame = newest_frame_;
    origin = origin_;
    return true;
  }
  // Reader: the newest frame numbered `up_to` or less, if it is newer than the one shown; it
  // stays valid, and the reader's, until the next call that returns a frame.
  const FrameImage* take_up_to(uint64_t up_to) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t shown = shown_frame();
    int taken = -1;
    for (int i = 0; i < slot_count; ++i) {
      if (state_[i] == finished && slots_[i].frame <= up_to && slots_[i].frame > shown &&
          (taken < 0 || slots_[i].frame > slots_[taken].frame))
        taken = i;
    }
    if (taken < 0) return nullptr;
    // What was shown, and what is older than the frame taken, will never be wanted again.
    for (int i = 0; i < slot_count; ++i) {
      if (state_[i] == shown_state ||
          (state_[i] == finished && slots_[i].frame < slots_[taken].frame))
        state_[i] = free;
    }
    state_[taken] = shown_state;
    front_ = taken;
    return &slots_[front_];
  }
  const FrameImage* take_fresh() { return take_up_to(UINT64_MAX); }

 private:
  static constexpr int slot_count = 4;  // the writer's, the reader's, and the newest two
  enum State : uint8_t { free, writing, finished, shown_state };

  uint64_t shown_frame() const { return front_ >= 0 ? slots_[front_].frame : 0; }

  std::unique_ptr<FrameImage[]> slots_;
  mutable std::mutex mutex_;
  State state_[slot_count] = {};
  int back_ = 0;     // the writer's
  int newest_ = -1;  // the newest finished frame, or -1 before the first
  int front_ = -1;   // the reader's, or -1 before the first
  uint64_t newest_frame_ = 0;
  int64_t origin_ = 0;
};

}  // namespace vpc
