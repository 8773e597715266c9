// The chunked recorder with a made-up encoder and stream: chunks that finish in any order are
// written in order, the frame budget and the lead in time hold the producer back, a failure
// anywhere ends the recording with nothing completed, and a hurried recorder shares what waits
// among its encoders. Each runs in milliseconds: the encoders' time is a clock of the test's.
#include "chunked_recorder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vpc::ChunkedRecorder;

// Each thread's own clock: an encoder's frame takes `frame_ns` of it, whatever else runs.
thread_local uint64_t thread_clock_ns = 0;
uint64_t thread_clock() {
  return thread_clock_ns;
}

// Waits for `done` as long as a busy machine could need, then says whether it came.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

enum class Stage { none, new_encoder, encode, chunk_end, write };

// What the made-up encoders and stream were asked, and the gates the test holds them at.
struct World {
  std::mutex mutex;
  std::condition_variable changed;
  // Frames the encoders may still encode, between them; negative: any number.
  int64_t may_encode = -1;
  // Chunks (by their first time stamp) whose end is held back; -1: none held.
  std::vector<int64_t> held_ends;
  bool hold_ends = false;
  std::vector<int64_t> ending;  // chunks at their end, waiting to be let go
  // Written: each chunk's first time stamp, and every time stamp in the order written.
  std::vector<int64_t> chunk_firsts;
  std::vector<int64_t> written;
  std::vector<int> chunk_lengths;
  bool whole = true;  // every picture encoded was the frame of its time stamp
  bool stream_finished = false;
  int64_t frame_ns = 10'000'000;
  // The failure asked for: at this stage of the chunk beginning with `fail_chunk`.
  Stage fail_at = Stage::none;
  int64_t fail_chunk = 0;

  void let_encode(int64_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    may_encode = frames;
    changed.notify_all();
  }
  void let_end(int64_t chunk) {
    std::lock_guard<std::mutex> lock(mutex);
    held_ends.erase(std::remove(held_ends.begin(), held_ends.end(), chunk), held_ends.end());
    changed.notify_all();
  }
  size_t written_chunks() {
    std::lock_guard<std::mutex> lock(mutex);
    return chunk_firsts.size();
  }
  size_t chunks_ending() {
    std::lock_guard<std::mutex> lock(mutex);
    return ending.size();
  }
};

struct FakePackets final : vpc::PacketList {
  std::vector<int64_t> pts;
};

class FakeEncoder final : public vpc::ChunkEncoder {
 public:
  explicit FakeEncoder(World& world) : world_(world) {}
  bool encode(const vpc::Picture& picture, int64_t pts, std::string& why) override {
    if (first_ < 0) first_ = pts;
    std::unique_lock<std::mutex> lock(world_.mutex);
    world_.changed.wait(lock, [&] { return world_.may_encode != 0; });
    if (world_.may_encode > 0) --world_.may_encode;
    uint64_t number;
    memcpy(&number, picture.pixels, sizeof number);
    world_.whole = world_.whole && number == static_cast<uint64_t>(pts + 1);
    thread_clock_ns += static_cast<uint64_t>(world_.frame_ns);
    if (world_.fail_at == Stage::encode && world_.fail_chunk == first_) {
      why = "encoding failed";
      return false;
    }
    out_->pts.push_back(pts);
    return true;
  }
  std::unique_ptr<vpc::PacketList> finish(std::string& why) override {
    std::unique_lock<std::mutex> lock(world_.mutex);
    world_.ending.push_back(first_);
    world_.changed.notify_all();
    world_.changed.wait(lock, [&] {
      return std::find(world_.held_ends.begin(), world_.held_ends.end(), first_) ==
             world_.held_ends.end();
    });
    if (world_.fail_at == Stage::chunk_end && world_.fail_chunk == first_) {
      why = "the chunk's end failed";
      return nullptr;
    }
    return std::move(out_);
  }

 private:
  World& world_;
  int64_t first_ = -1;
  std::unique_ptr<FakePackets> out_ = std::make_unique<FakePackets>();
};

class FakeStream final : public vpc::ChunkStream {
 public:
  explicit FakeStream(World& world) : world_(world) {}
  std::unique_ptr<vpc::ChunkEncoder> new_encoder(std::string& why) override {
    std::lock_guard<std::mutex> lock(world_.mutex);
    // Which chunk it is for is known only at its first frame: a failure at the start is
    // made at the n-th encoder asked for.
    if (world_.fail_at == Stage::new_encoder && made_++ == world_.fail_chunk) {
      why = "no encoder";
      return nullptr;
    }
    return std::make_unique<FakeEncoder>(world_);
  }
  bool write(std::unique_ptr<vpc::PacketList> packets, std::string& why) override {
    auto& p = static_cast<FakePackets&>(*packets);
    std::lock_guard<std::mutex> lock(world_.mutex);
    if (p.pts.empty()) return true;
    if (world_.fail_at == Stage::write && world_.fail_chunk == p.pts.front()) {
      why = "writing failed";
      return false;
    }
    world_.chunk_firsts.push_back(p.pts.front());
    world_.chunk_lengths.push_back(static_cast<int>(p.pts.size()));
    world_.written.insert(world_.written.end(), p.pts.begin(), p.pts.end());
    return true;
  }
  bool finish(std::string&) override {
    std::lock_guard<std::mutex> lock(world_.mutex);
    world_.stream_finished = true;
    return true;
  }

 private:
  World& world_;
  int64_t made_ = 0;
};

// Frame n: its number in its first pixels, the rest one colour.
struct Frames {
  uint8_t pixels[vpc::frame_bytes] = {};
  uint8_t dac[vpc::dac_bytes] = {};
  uint32_t colours[vpc::dac_entries] = {};
  vpc::FrameView frame(uint64_t n) {
    memcpy(pixels, &n, sizeof n);
    return vpc::FrameView{n, pixels, dac, colours};
  }
};

struct Shape {
  int chunk_frames = 10;
  int encoders = 4;
  double lead_seconds = 1000;
  int64_t frame_budget = int64_t{1} << 30;
};

struct Recording {
  World world;
  vpc::EncoderPool pool;
  std::unique_ptr<ChunkedRecorder> recorder;
  Frames frames;
  explicit Recording(const Shape& s, const std::function<void(World&)>& arrange = {})
      : pool(1 << 20, 1 << 20, s.frame_budget) {
    if (arrange) arrange(world);
    vpc::ChunkSettings settings;
    settings.chunk_frames = s.chunk_frames;
    settings.encoders = s.encoders;
    settings.lead_seconds = s.lead_seconds;
    settings.cost = {1, 1};
    settings.pool = &pool;
    settings.now_ns = thread_clock;
    recorder = std::make_unique<ChunkedRecorder>(std::make_unique<FakeStream>(world), settings);
  }
  // Frames first..last, as the program's thread gives them; false at the first refused.
  bool give(uint64_t first, uint64_t last, std::string& error) {
    for (uint64_t n = first; n <= last; ++n)
      if (!recorder->take(frames.frame(n), error)) return false;
    return true;
  }
};

// Four chunks at once, their ends let go in an order of the test's: none is written before
// every chunk ahead of it, and the stream is the frames in order, each chunk from a key frame.
TEST(ChunkedRecorder, ChunksFinishedInAnyOrderAreWrittenInOrder) {
  const std::vector<std::vector<int64_t>> orders = {{30, 20, 10, 0}, {10, 30, 0, 20}, {0, 10, 20, 30}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    Recording r(Shape{}, [](World& w) { w.held_ends = {0, 10, 20, 30}; });
    std::string error;
    ASSERT_TRUE(r.give(1, 40, error)) << error;  // four whole chunks
    ASSERT_TRUE(eventually([&] { return r.world.chunks_ending() == 4; }));
    for (size_t i = 0; i < order.size(); ++i) {
      // Written so far: the chunks ahead of the first still held, no more.
      r.world.let_end(order[i]);
      int64_t held_first = 40;
      for (size_t j = i + 1; j < order.size(); ++j) held_first = std::min(held_first, order[j]);
      const size_t ready = static_cast<size_t>(held_first / 10);
      ASSERT_TRUE(eventually([&] { return r.world.written_chunks() == ready; }));
    }
    ASSERT_TRUE(r.recorder->finish(error)) << error;
    std::vector<int64_t> all(40);
    for (int64_t i = 0; i < 40; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(r.world.written, all);
    EXPECT_EQ(r.world.chunk_firsts, (std::vector<int64_t>{0, 10, 20, 30}));
    EXPECT_TRUE(r.world.whole);
    EXPECT_TRUE(r.world.stream_finished);
  }
}

// With every encoder stopped, the producer gives frames until the budget is spent and is then
// held; let go, every frame comes through, and no more than the budget ever waited.
TEST(ChunkedRecorder, TheFrameBudgetHoldsTheProducer) {
  Shape setup;
  setup.chunk_frames = 100;
  setup.encoders = 2;
  setup.frame_budget = 4096;
  Recording r(setup, [](World& w) { w.may_encode = 0; });
  std::string error;
  ASSERT_TRUE(r.give(1, 1, error)) << error;
  // What a frame takes deflated (its number changes a byte or two at most).
  const int64_t frame = r.recorder->figures().most_waiting_bytes;
  ASSERT_GT(frame, 0);
  ASSERT_LT(frame * 8, setup.frame_budget);
  std::atomic<uint64_t> given{1};
  std::thread producer([&] {
    std::string e;
    for (uint64_t n = 2; n <= 300; ++n) {
      if (!r.recorder->take(r.frames.frame(n), e)) return;
      given = n;
    }
  });
  // Held: the budget is spent (the next frame would not fit), and the producer got no further.
  ASSERT_TRUE(eventually([&] {
    return r.recorder->figures().most_waiting_bytes + frame + 8 > setup.frame_budget;
  }));
  const ChunkedRecorder::Figures held = r.recorder->figures();
  EXPECT_LT(given.load(), 300u);
  EXPECT_LE(held.most_waiting_bytes, setup.frame_budget);
  r.world.let_encode(-1);
  producer.join();
  EXPECT_EQ(given.load(), 300u);
  ASSERT_TRUE(r.recorder->finish(error)) << error;
  EXPECT_EQ(r.world.written.size(), 300u);
  EXPECT_TRUE(r.world.whole);
  EXPECT_LE(r.recorder->figures().most_waiting_bytes, setup.frame_budget);
}

// Once an encoder's rate is known (10 ms a frame: 100 a second), no more frames wait than the
// recording's encoders take `lead_seconds` to encode: 2 x 100 x 0.2 = 40.
TEST(ChunkedRecorder, TheLeadInTimeHoldsTheProducer) {
  Shape setup;
  setup.chunk_frames = 100;
  setup.encoders = 2;
  setup.lead_seconds = 0.2;
  Recording r(setup, [](World& w) { w.may_encode = 12; });
  std::string error;
  ASSERT_TRUE(r.give(1, 12, error)) << error;
  ASSERT_TRUE(eventually([&] { return r.recorder->frames_done(12) == 12; }));
  std::atomic<uint64_t> given{12};
  std::thread producer([&] {
    std::string e;
    for (uint64_t n = 13; n <= 400; ++n) {
      if (!r.recorder->take(r.frames.frame(n), e)) return;
      given = n;
    }
  });
  // 12 encoded, one in the encoder's hands, 40 waiting.
  ASSERT_TRUE(eventually([&] { return given >= 53; }));
  EXPECT_EQ(given.load(), 53u);
  EXPECT_EQ(r.recorder->figures().most_waiting_frames, 40);
  r.world.let_encode(-1);
  producer.join();
  ASSERT_TRUE(r.recorder->finish(error)) << error;
  EXPECT_EQ(r.world.written.size(), 400u);
  EXPECT_EQ(r.recorder->figures().most_waiting_frames, 40);
}

// A failure in any chunk, at any stage, ends the recording: the producer hears of it, every
// later call says the same, and the stream is never finished (its file is not completed).
TEST(ChunkedRecorder, AFailureInAnyChunkEndsTheRecordingAndCompletesNothing) {
  const struct {
    Stage stage;
    int64_t chunk;  // its first time stamp (for new_encoder: which encoder asked for)
    const char* says;
  } cases[] = {
      {Stage::new_encoder, 0, "no encoder"},        {Stage::new_encoder, 2, "no encoder"},
      {Stage::encode, 0, "encoding failed"},        {Stage::encode, 30, "encoding failed"},
      {Stage::chunk_end, 10, "the chunk's end failed"}, {Stage::chunk_end, 40, "the chunk's end failed"},
      {Stage::write, 0, "writing failed"},          {Stage::write, 20, "writing failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.stage) << " in chunk " << c.chunk);
    Recording r(Shape{}, [&](World& w) {
      w.fail_at = c.stage;
      w.fail_chunk = c.chunk;
    });
    std::string error;
    const bool all_given = r.give(1, 45, error);
    if (!all_given) {
      EXPECT_EQ(error, c.says);
    }
    error.clear();
    EXPECT_FALSE(r.recorder->finish(error));
    EXPECT_EQ(error, c.says);
    std::string again;
    EXPECT_FALSE(r.recorder->take(r.frames.frame(46), again));
    EXPECT_EQ(again, c.says);
    EXPECT_FALSE(r.world.stream_finished);
  }
}

// Told to hurry with one chunk begun and the rest of its frames waiting, the recorder cuts them
// into a share for each encoder: the first chunk keeps its share and three more begin on key
// frames; the stream is still every frame in order.
TEST(ChunkedRecorder, HurriedWhatWaitsIsSharedAmongTheEncoders) {
  for (bool hurried : {false, true}) {
    SCOPED_TRACE(hurried ? "hurried" : "not hurried");
    Shape setup;
    setup.chunk_frames = 100;
    setup.encoders = 4;
    Recording r(setup, [](World& w) { w.may_encode = 1; });
    std::string error;
    ASSERT_TRUE(r.give(1, 100, error)) << error;
    // One frame encoded, the next in the encoder's hands, 98 waiting.
    ASSERT_TRUE(eventually([&] { return r.recorder->figures().waiting_frames == 98; }));
    if (hurried) r.recorder->hurry();
    std::thread finishing([&] { EXPECT_TRUE(r.recorder->finish(error)) << error; });
    // The share is cut once every frame is in, as finish begins.
    if (hurried) {
      ASSERT_TRUE(eventually([&] { return r.recorder->figures().chunks == 4; }));
    }
    r.world.let_encode(-1);
    finishing.join();
    ASSERT_EQ(r.world.written.size(), 100u);
    for (int64_t i = 0; i < 100; ++i) ASSERT_EQ(r.world.written[static_cast<size_t>(i)], i);
    if (hurried) {
      // 98 waiting, a share of 25 each: 2 + 25, 25, 25, 23.
      EXPECT_EQ(r.world.chunk_firsts, (std::vector<int64_t>{0, 27, 52, 77}));
      EXPECT_EQ(r.world.chunk_lengths, (std::vector<int>{27, 25, 25, 23}));
    } else {
      EXPECT_EQ(r.world.chunk_firsts, (std::vector<int64_t>{0}));
    }
  }
}

// However few frames wait when it is told to hurry, no chunk but the last is a single frame:
// where the encoder reorders frames, a chunk of one has no earlier decoding time than its
// frame, which is the next chunk's first, and the file could not be written.
TEST(ChunkedRecorder, HurriedNoChunkButTheLastIsASingleFrame) {
  struct Case {
    int frames;
    std::vector<int> lengths;  // of the chunks written
  };
  // One frame encoded and the next in the encoder's hands; then 3, 4, 9 or 10 waiting, shared
  // among 4 encoders: shares of 1, 1, 3 and 3 but for the least length of 2, and a last piece
  // too short to stand alone kept with the one before it.
  const Case cases[] = {{5, {5}}, {6, {4, 2}}, {11, {5, 3, 3}}, {12, {5, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames");
    Shape setup;
    setup.chunk_frames = 100;
    setup.encoders = 4;
    Recording r(setup, [](World& w) { w.may_encode = 1; });
    std::string error;
    ASSERT_TRUE(r.give(1, static_cast<uint64_t>(c.frames), error)) << error;
    ASSERT_TRUE(
        eventually([&] { return r.recorder->figures().waiting_frames == c.frames - 2; }));
    r.recorder->hurry();
    std::thread finishing([&] { EXPECT_TRUE(r.recorder->finish(error)) << error; });
    // The cut is made as finish begins, before the encoders may go on.
    const int pieces = static_cast<int>(c.lengths.size());
    ASSERT_TRUE(eventually([&] { return r.recorder->figures().chunks == pieces; }));
    r.world.let_encode(-1);
    finishing.join();
    ASSERT_EQ(r.world.written.size(), static_cast<size_t>(c.frames));
    const std::vector<int>& lengths = r.world.chunk_lengths;
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_GE(lengths[i], 2) << "chunk " << i;
    EXPECT_EQ(lengths, c.lengths);
  }
}

// Progress counts the frames encoded, not those given.
TEST(ChunkedRecorder, FramesDoneAreTheFramesEncoded) {
  Recording r(Shape{}, [](World& w) { w.may_encode = 7; });
  std::string error;
  EXPECT_EQ(r.recorder->frames_done(0), 0u);
  ASSERT_TRUE(r.give(1, 30, error)) << error;
  ASSERT_TRUE(eventually([&] { return r.recorder->frames_done(30) == 7; }));
  EXPECT_EQ(r.recorder->frames_done(5), 5u);  // never beyond what it was given
  r.world.let_encode(-1);
  ASSERT_TRUE(r.recorder->finish(error)) << error;
  EXPECT_EQ(r.recorder->frames_done(30), 30u);
}

}  // namespace
