#include "recorder_thread.h"

#include <algorithm>

#include "thread_stack.h"

namespace vpc {

RecorderThread::RecorderThread(std::vector<std::unique_ptr<FrameSink>> recorders)
    : recorders_(std::move(recorders)),
      failed_(recorders_.size(), false),
      queue_(std::make_unique<FrameImage[]>(queue_frames)) {
  worker_ = std::thread([this] { work(); });
}

RecorderThread::~RecorderThread() {
  stop();
}

// Each recorder's wants() is called here and by the worker, with no lock held, so it must bear
// calls from both threads at once.
bool RecorderThread::wants(uint64_t frame) const {
  if (failing_.load(std::memory_order_relaxed)) return true;  // to report it
  for (const auto& r : recorders_)
    if (r->wants(frame)) return true;
  return false;
}

bool RecorderThread::take(const FrameView& frame, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed(error)) return false;
  if (stopping_) return true;
  changed_.wait(lock, [this] { return count_ < queue_frames; });
  FrameImage& slot = queue_[(head_ + count_) % queue_frames];
  // The copy is made under the lock but takes microseconds; the worker holds the lock only to
  // move the queue's ends.
  slot.copy_from(frame);
  queued_.store(frame.frame, std::memory_order_relaxed);
  ++count_;
  changed_.notify_all();
  return true;
}

void RecorderThread::work() {
  const SignalStack signal_stack;  // for the crash handler, should a recorder overflow
  for (;;) {
    FrameImage* image;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return count_ > 0 || stopping_; });
      if (count_ == 0) return;
      image = &queue_[head_];
    }
    // The slot stays the worker's until it is counted off below.
    const FrameView view = image->view();
    for (size_t i = 0; i < recorders_.size(); ++i) {
      if (failed_[i] || !recorders_[i]->wants(view.frame)) continue;
      std::string error;
      if (recorders_[i]->take(view, error)) continue;
      failed_[i] = true;
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back(error);
      failing_ = true;
    }
    handed_.store(view.frame, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = (head_ + 1) % queue_frames;
    --count_;
    changed_.notify_all();
  }
}

void RecorderThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool RecorderThread::finish(std::string& error) {
  stop();  // the worker records what is queued before it ends
  // The worker has been joined, so failed_ and errors_ need no lock here.
  for (size_t i = 0; i < recorders_.size(); ++i) {
    std::string e;
    if (failed_[i] || recorders_[i]->finish(e)) continue;
    failed_[i] = true;
    errors_.push_back(e);
  }
  return !failed(error);
}

uint64_t RecorderThread::frames_done(uint64_t taken) const {
  const uint64_t handed = handed_.load(std::memory_order_relaxed);
  // With nothing queued, the frames since the last one queued were wanted by none.
  uint64_t done = handed == queued_.load(std::memory_order_relaxed) ? taken : std::min(taken, handed);
  for (const auto& r : recorders_) done = std::min(done, r->frames_done(done));
  return done;
}

void RecorderThread::hurry() {
  for (const auto& r : recorders_) r->hurry();
}

bool RecorderThread::failed(std::string& error) const {
  if (errors_.empty()) return false;
  error.clear();
  for (const std::string& e : errors_) error += (error.empty() ? "" : "\n") + e;
  return true;
}

}  // namespace vpc
