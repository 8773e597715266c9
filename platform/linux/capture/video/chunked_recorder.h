// Headless: the run is cut into chunks of consecutive frames, each begun on a key frame, and
// the chunks are encoded at once, each by an encoder of its own on a thread of its own. Their
// packets go into the one stream in order: one set of codec parameters, time stamps continuing
// from chunk to chunk. Where the chunks begin depends on the frames alone, so the same run
// gives the same file.
//
// What waits is bounded twice. In bytes: the frames wait deflated, and the frames of every
// recording of the run share one budget (EncoderPool). In time: no more frames wait than the
// recording's encoders take `lead_seconds` to encode at the rate measured so far, so that a
// run stopped from outside is finished within a few seconds: told to hurry, the recorder
// cuts what still waits into shorter chunks for every encoder it can get.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chunk_encoding.h"
#include "encoder_pool.h"
#include "recorder_sink.h"

namespace vpc {

// The fewest frames a chunk followed by another may hold. Where the encoder reorders frames
// (x264's B-frames), a chunk's decoding times begin a frame before its first frame only when it
// has a second frame to reorder: a chunk of one frame would take the next chunk's first
// decoding time, and the muxer refuses a time that does not increase.
constexpr int least_chunk_frames = 2;

struct ChunkSettings {
  int chunk_frames = 350;  // a chunk's length: the format's key frame interval
  int encoders = 1;        // at most at once, for this recording
  double lead_seconds = 4;
  EncoderCost cost;        // of one encoder, from the pool
  // What the recording keeps besides its encoders (the container, its buffer, the packets of
  // chunks waiting for those before them): reserved with its first encoder.
  int64_t recording_mib = 8;
  EncoderPool* pool = nullptr;
  uint64_t (*now_ns)() = nullptr;  // the clock encoding is timed by
};

class ChunkedRecorder final : public RecorderSink, private PoolListener {
 public:
  // The stream's header is written; its first encoder is the recording's reserved one.
  ChunkedRecorder(std::unique_ptr<ChunkStream> stream, const ChunkSettings& settings);
  ~ChunkedRecorder() override;  // unfinished, the chunks left are dropped
  ChunkedRecorder(const ChunkedRecorder&) = delete;
  ChunkedRecorder& operator=(const ChunkedRecorder&) = delete;

  uint64_t frames_done(uint64_t taken) const override;
  void hurry() override;

  struct Figures {
    int64_t most_waiting_bytes = 0;  // deflated frames waiting, at the most
    int most_waiting_frames = 0;
    int most_encoders = 0;  // encoding at once
    int chunks = 0;
    int waiting_frames = 0;  // now
    // When told to hurry: the frames waiting, the most that might have, and one encoder's
    // rate (frames a second); -1 if never told.
    int hurried_waiting = -1;
    int hurried_lead = -1;
    double rate = 0;
  };
  Figures figures() const;

 private:
  bool record(const FrameView& frame, std::string& why) override;
  bool complete(std::string& why) override;
  void pool_changed() override;

  struct Packed {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  struct Chunk {
    int64_t first = 0;           // the time stamp of its first frame, in frames
    std::deque<Packed> waiting;  // frames given and not yet encoded, in order
    int given = 0;               // frames in it so far
    bool complete = false;       // no more will come
    bool started = false;        // an encoder has it
    bool encoded = false;        // its packets are in `packets`
    std::unique_ptr<PacketList> packets;
  };

  bool pack(const FrameView& frame, Packed& packed);
  void work(int index);
  bool encode_chunk(Chunk& chunk, std::unique_lock<std::mutex>& lock, std::string& why);
  void write_ready(std::unique_lock<std::mutex>& lock);
  void fail_locked(const std::string& why);
  int lead_frames_locked() const;
  void rebalance_locked();
  void stop();
  EncoderCost reserved() const;  // the recording's own encoder and what it keeps besides

  std::unique_ptr<ChunkStream> stream_;
  const ChunkSettings settings_;
  z_stream deflater_{};
  bool deflater_ready_ = false;
  std::vector<Bytef> deflated_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Chunk>> chunks_;  // not yet written, in order
  int waiting_frames_ = 0;
  int64_t waiting_bytes_ = 0;  // taken from the pool's frame budget
  int encoding_ = 0;           // encoders at work
  int64_t encoded_frames_ = 0, encoding_ns_ = 0;  // for the rate of one encoder
  bool writing_ = false;
  bool finishing_ = false;  // every frame is in
  bool hurrying_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  Figures figures_;
  std::atomic<uint64_t> first_frame_{0};  // 0: no frame yet
  std::atomic<uint64_t> done_{0};         // frames encoded
  std::vector<std::thread> workers_;
};

}  // namespace vpc
