// The latest frame, from the program's thread to the window's, by a triple buffer: the writer
// always has a slot of its own to fill, the reader always has the one it shows, and the third
// holds the newest finished frame. A retrace costs one copy and neither side ever waits.
#pragma once

#include <atomic>
#include <memory>

#include "frame_image.h"
#include "frame_view.h"

namespace vpc {

class FrameHandoff {
 public:
  FrameHandoff() : slots_(std::make_unique<FrameImage[]>(3)) {}

  // Writer: copies the frame into its slot and makes it the newest.
  void publish(const FrameView& frame) {
    slots_[back_].copy_from(frame);
    back_ = middle_.exchange(back_ | fresh, std::memory_order_acq_rel) & index_mask;
  }

  // Reader: whether a frame newer than the one shown is waiting.
  bool has_fresh() const { return (middle_.load(std::memory_order_acquire) & fresh) != 0; }
  // Reader: the newest frame, if one came since the last call; it stays valid, and the
  // reader's, until the next call that returns a frame.
  const FrameImage* take_fresh() {
    if (!has_fresh()) return nullptr;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & index_mask;
    return &slots_[front_];
  }

 private:
  static constexpr int fresh = 4;  // set in middle_ when its slot holds an unseen frame
  static constexpr int index_mask = 3;

  std::unique_ptr<FrameImage[]> slots_;
  int back_ = 0;                // the writer's
  std::atomic<int> middle_{1};  // the newest finished frame, and the fresh bit
  int front_ = 2;               // the reader's
};

}  // namespace vpc
