// Recording off the program's thread: each frame a recorder wants is copied into a bounded
// queue as its retrace begins, and a thread of its own hands it to the recorders in order.
// No frame is dropped: when the queue is full the program waits for room, so a recorder slower
// than the program slows the run down rather than lose pictures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_image.h"
#include "frame_sink.h"

namespace vpc {

class RecorderThread final : public FrameSink {
 public:
  static constexpr int queue_frames = 32;

  explicit RecorderThread(std::vector<std::unique_ptr<FrameSink>> recorders);
  ~RecorderThread() override;  // stops the thread; unfinished recordings are removed
  RecorderThread(const RecorderThread&) = delete;
  RecorderThread& operator=(const RecorderThread&) = delete;

  // FrameSink, on the program's thread. A recorder's failure shows at the next frame, whether
  // or not any recorder wants that frame.
  bool wants(uint64_t frame) const override;
  bool take(const FrameView& frame, std::string& error) override;
  // Waits for every queued frame to be recorded, then finishes each recording.
  bool finish(std::string& error) override;
  // From any thread: the least any recorder has done, frames still queued counting as not.
  uint64_t frames_done(uint64_t taken) const override;
  void hurry() override;  // every recorder is told

 private:
  void work();
  void stop();

  std::vector<std::unique_ptr<FrameSink>> recorders_;
  std::vector<bool> failed_;  // per recorder; only the worker touches it while it runs
  std::unique_ptr<FrameImage[]> queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int head_ = 0;   // oldest queued frame
  int count_ = 0;  // frames queued
  bool stopping_ = false;
  // Each recorder's failure, in the order they came. Every call after the first returns them
  // all, a line each: the first, then any since.
  std::vector<std::string> errors_;
  std::atomic<uint64_t> queued_{0};  // the last frame queued
  std::atomic<uint64_t> handed_{0};  // the last frame every recorder has been given
  std::atomic<bool> failing_{false};  // errors_ is not empty: every frame is wanted, to say so
  bool failed(std::string& error) const;  // under mutex_ or with the worker stopped
  std::thread worker_;
};

}  // namespace vpc
