// The recorder queue on its own: this thread hands it frames as the program's would, and its
// worker passes them on to recorders that note what they were given, wait when told to, or
// fail.
#include "recorder_thread.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vpc::RecorderThread;

// A frame whose pixels and DAC all hold the frame's number, so a copy shows where it came from.
vpc::FrameImage numbered_frame(uint64_t frame) {
  vpc::FrameImage image;
  image.frame = frame;
  memset(image.pixels, static_cast<int>(frame & 0xFF), sizeof image.pixels);
  memset(image.dac, static_cast<int>(frame & 0x3F), sizeof image.dac);
  return image;
}

struct Probe final : vpc::FrameSink {
  uint64_t only = 0;     // wants this frame alone; 0: every frame
  uint64_t fail_at = 0;  // take fails at this frame
  std::promise<void> failed;
  // Closed: take waits until it is opened.
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  // What take was given: the frame's number, and whether its pixels and DAC were that frame's.
  std::vector<uint64_t> frames;
  bool all_whole = true;
  bool finished = false;

  bool wants(uint64_t frame) const override { return only == 0 || frame == only; }
  bool take(const vpc::FrameView& frame, std::string& error) override {
    {
      std::unique_lock<std::mutex> lock(mutex);
      opened.wait(lock, [this] { return open; });
    }
    frames.push_back(frame.frame);
    const vpc::FrameImage want = numbered_frame(frame.frame);
    all_whole = all_whole && memcmp(frame.pixels, want.pixels, sizeof want.pixels) == 0 &&
                memcmp(frame.dac, want.dac, sizeof want.dac) == 0;
    if (frame.frame != fail_at) return true;
    error = "disk full";
    failed.set_value();
    return false;
  }
  bool finish(std::string&) override {
    finished = true;
    return true;
  }
  void set_open(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    open = value;
    opened.notify_all();
  }
};

std::vector<std::unique_ptr<vpc::FrameSink>> just(std::unique_ptr<Probe>& probe) {
  std::vector<std::unique_ptr<vpc::FrameSink>> recorders;
  recorders.push_back(std::move(probe));
  return recorders;
}

TEST(RecorderThread, FramesArriveWholeAndInOrderAndAFullQueueHoldsTheProgramBack) {
  constexpr uint64_t frames = 3 * RecorderThread::queue_frames;
  auto owned = std::make_unique<Probe>();
  Probe& probe = *owned;
  probe.set_open(false);
  RecorderThread thread(just(owned));
  std::atomic<uint64_t> handed{0};
  std::thread program([&] {
    std::string error;
    for (uint64_t f = 1; f <= frames; ++f) {
      const vpc::FrameImage image = numbered_frame(f);
      if (!thread.take(image.view(), error)) return;
      ++handed;
    }
  });
  // With the recorder stuck on the first frame, the queue fills and then the program waits.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (handed < RecorderThread::queue_frames && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room to overrun, if it would
  EXPECT_EQ(handed.load(), static_cast<uint64_t>(RecorderThread::queue_frames));
  probe.set_open(true);
  program.join();
  std::string error;
  ASSERT_TRUE(thread.finish(error)) << error;
  EXPECT_EQ(handed.load(), frames);
  ASSERT_EQ(probe.frames.size(), frames);
  for (uint64_t f = 1; f <= frames; ++f) ASSERT_EQ(probe.frames[f - 1], f);
  EXPECT_TRUE(probe.all_whole);
  EXPECT_TRUE(probe.finished);
}

// A recorder that fails on the only frame it wants: the very next frame hears of it though no
// recorder wants that one, and so does every call after it. The other recordings still finish.
TEST(RecorderThread, AFailureIsReportedAtTheNextFrameAndOnEveryCallAfter) {
  auto failing = std::make_unique<Probe>();
  failing->only = failing->fail_at = 1;
  std::future<void> failed = failing->failed.get_future();
  auto other = std::make_unique<Probe>();
  other->only = 1;
  Probe& finishing = *other;
  std::vector<std::unique_ptr<vpc::FrameSink>> recorders;
  recorders.push_back(std::move(failing));
  recorders.push_back(std::move(other));
  RecorderThread thread(std::move(recorders));

  std::string error;
  ASSERT_TRUE(thread.wants(1));
  ASSERT_TRUE(thread.take(numbered_frame(1).view(), error));
  failed.wait();
  // The worker makes the failure known just after the recorder returns.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!thread.wants(2) && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_TRUE(thread.wants(2));
  EXPECT_FALSE(thread.take(numbered_frame(2).view(), error));
  EXPECT_EQ(error, "disk full");
  error.clear();
  EXPECT_FALSE(thread.take(numbered_frame(3).view(), error));
  EXPECT_EQ(error, "disk full");
  error.clear();
  EXPECT_FALSE(thread.finish(error));
  EXPECT_EQ(error, "disk full");
  EXPECT_TRUE(finishing.finished);
}

}  // namespace
