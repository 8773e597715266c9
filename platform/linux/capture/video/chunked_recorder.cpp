#include "chunked_recorder.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "thread_stack.h"

namespace vpc {
namespace {

// The colours of a frame as 0x00RRGGBB: the frame's own, or its DAC's widened to 8 bits.
const uint32_t* colours_of(const FrameView& frame, uint32_t (&colours)[dac_entries]) {
  if (frame.colours != nullptr) return frame.colours;
  for (int i = 0; i < dac_entries; ++i) colours[i] = host_colour(frame.dac + i * 3);
  return colours;
}

// The rate of one encoder is judged from this many frames at least.
constexpr int64_t frames_to_judge_rate = 10;

}  // namespace

ChunkedRecorder::ChunkedRecorder(std::unique_ptr<ChunkStream> stream, const ChunkSettings& settings)
    : stream_(std::move(stream)),
      settings_(settings),
      deflated_(compressBound(sizeof(Picture))) {
  // Runs of one colour are most of every frame: run-length deflate finds them in the same time
  // as the full search, in a third fewer bytes.
  deflater_ready_ = deflateInit2(&deflater_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK;
  settings_.pool->reserve(reserved());
  settings_.pool->listen(this);
  for (int i = 0; i < std::max(1, settings_.encoders); ++i)
    workers_.emplace_back([this, i] { work(i); });
}

ChunkedRecorder::~ChunkedRecorder() {
  {
    // Unfinished, the file is thrown away: the chunks left need no encoding.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && !failed_) fail_locked("the recording was not finished");
  }
  stop();
  settings_.pool->stop_listening(this);
  settings_.pool->give(reserved());
  if (waiting_bytes_ > 0) settings_.pool->give_bytes(waiting_bytes_);
  if (deflater_ready_) deflateEnd(&deflater_);
}

EncoderCost ChunkedRecorder::reserved() const {
  return {settings_.cost.mib + settings_.recording_mib, settings_.cost.processors};
}

void ChunkedRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ChunkedRecorder::pool_changed() {
  // Taking the lock orders this after any wait that has just found the pool spent.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

void ChunkedRecorder::fail_locked(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  error_ = why;
  changed_.notify_all();
}

uint64_t ChunkedRecorder::frames_done(uint64_t taken) const {
  const uint64_t first = first_frame_.load(std::memory_order_relaxed);
  if (first == 0) return taken;
  return std::min(taken, first - 1 + done_.load(std::memory_order_relaxed));
}

void ChunkedRecorder::hurry() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hurrying_) return;
  hurrying_ = true;
  figures_.hurried_waiting = waiting_frames_;
  figures_.hurried_lead = lead_frames_locked();
  if (finishing_) rebalance_locked();
}

ChunkedRecorder::Figures ChunkedRecorder::figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Figures figures = figures_;
  figures.waiting_frames = waiting_frames_;
  if (encoding_ns_ > 0)
    figures.rate = static_cast<double>(encoded_frames_) * 1e9 / static_cast<double>(encoding_ns_);
  return figures;
}

// As many frames as the recording's encoders take `lead_seconds` to encode at the rate one of
// them has shown; before there is a rate, a chunk for each encoder.
int ChunkedRecorder::lead_frames_locked() const {
  const int encoders = std::max(1, settings_.encoders);
  const double by_chunks = static_cast<double>(encoders) * settings_.chunk_frames;
  if (encoded_frames_ < frames_to_judge_rate || encoding_ns_ <= 0) return static_cast<int>(by_chunks);
  const double rate = static_cast<double>(encoded_frames_) * 1e9 / static_cast<double>(encoding_ns_);
  const double by_time = encoders * rate * settings_.lead_seconds;
  return std::max(1, static_cast<int>(std::min(by_chunks, by_time)));
}

bool ChunkedRecorder::record(const FrameView& frame, std::string& why) {
  Packed packed;
  if (!pack(frame, packed)) {
    why = "cannot keep a frame (out of memory)";
    return false;
  }
  const auto size = static_cast<int64_t>(packed.size);
  std::unique_lock<std::mutex> lock(mutex_);
  bool forced = false;
  changed_.wait(lock, [&] {
    if (failed_) return true;
    // A recording with nothing waiting always takes its frame: it then never waits on another
    // recording's encoders.
    if (waiting_frames_ == 0) return forced = true;
    return waiting_frames_ < lead_frames_locked() && settings_.pool->try_take_bytes(size);
  });
  if (failed_) {
    why = error_;
    return false;
  }
  if (forced) settings_.pool->reserve_bytes(size);
  ++waiting_frames_;
  waiting_bytes_ += size;
  figures_.most_waiting_frames = std::max(figures_.most_waiting_frames, waiting_frames_);
  figures_.most_waiting_bytes = std::max(figures_.most_waiting_bytes, waiting_bytes_);
  if (first_frame_ == 0) first_frame_ = frame.frame;
  const auto pts = static_cast<int64_t>(frame.frame - first_frame_);
  if (chunks_.empty() || chunks_.back()->complete) {
    chunks_.push_back(std::make_unique<Chunk>());
    chunks_.back()->first = pts;
    ++figures_.chunks;
  }
  Chunk& chunk = *chunks_.back();
  chunk.waiting.push_back(std::move(packed));
  chunk.complete = ++chunk.given == settings_.chunk_frames;
  changed_.notify_all();
  return true;
}

bool ChunkedRecorder::pack(const FrameView& frame, Packed& packed) {
  static_assert(sizeof(Picture) == sizeof Picture::pixels + sizeof Picture::colours);
  if (!deflater_ready_) return false;
  uint32_t colours[dac_entries];
  deflater_.next_in = frame.pixels;
  deflater_.avail_in = sizeof Picture::pixels;
  deflater_.next_out = deflated_.data();
  deflater_.avail_out = static_cast<uInt>(deflated_.size());
  bool ok = deflate(&deflater_, Z_NO_FLUSH) == Z_OK;
  deflater_.next_in = reinterpret_cast<const Bytef*>(colours_of(frame, colours));
  deflater_.avail_in = sizeof Picture::colours;
  ok = ok && deflate(&deflater_, Z_FINISH) == Z_STREAM_END;
  const size_t size = deflated_.size() - deflater_.avail_out;
  ok = deflateReset(&deflater_) == Z_OK && ok;
  if (!ok) return false;
  packed = {std::make_unique<uint8_t[]>(size), size};
  memcpy(packed.bytes.get(), deflated_.data(), size);
  return true;
}

// Worker 0 encodes with the recording's reserved encoder; the others take one from the pool
// for each chunk and give it back at the chunk's end.
void ChunkedRecorder::work(int index) {
  const SignalStack signal_stack;  // for the crash handler, should the encoder overflow
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Chunk* next = nullptr;
    changed_.wait(lock, [&] {
      if (stopping_ || failed_) return true;
      next = nullptr;
      for (auto& chunk : chunks_) {
        if (!chunk->started) {
          next = chunk.get();
          break;
        }
      }
      return next != nullptr && (index == 0 || settings_.pool->try_take(settings_.cost));
    });
    // An encoder taken from the pool came with a chunk: stopping, none was.
    if (stopping_ || failed_) return;
    next->started = true;
    ++encoding_;
    figures_.most_encoders = std::max(figures_.most_encoders, encoding_);
    std::string why;
    const bool ok = encode_chunk(*next, lock, why);
    --encoding_;
    if (!ok) fail_locked(why);
    next->encoded = true;
    if (index != 0) {
      // The pool tells every recording, this one too, under their own locks.
      lock.unlock();
      settings_.pool->give(settings_.cost);
      lock.lock();
    }
    write_ready(lock);
    changed_.notify_all();
  }
}

// Called and returns with the lock held; encodes with it released.
bool ChunkedRecorder::encode_chunk(Chunk& chunk, std::unique_lock<std::mutex>& lock,
                                   std::string& why) {
  lock.unlock();
  std::unique_ptr<ChunkEncoder> encoder = stream_->new_encoder(why);
  auto picture = std::make_unique<Picture>();
  bool ok = encoder != nullptr;
  lock.lock();
  int64_t pts = chunk.first;
  for (;;) {
    changed_.wait(lock, [&] { return !chunk.waiting.empty() || chunk.complete || failed_; });
    if (failed_ || chunk.waiting.empty()) break;
    Packed packed = std::move(chunk.waiting.front());
    chunk.waiting.pop_front();
    --waiting_frames_;
    waiting_bytes_ -= static_cast<int64_t>(packed.size);
    changed_.notify_all();
    lock.unlock();
    settings_.pool->give_bytes(static_cast<int64_t>(packed.size));
    int64_t took = 0;
    if (ok) {
      uLongf size = sizeof *picture;
      ok = uncompress(reinterpret_cast<Bytef*>(picture.get()), &size, packed.bytes.get(),
                      packed.size) == Z_OK &&
           size == sizeof *picture;
      if (!ok) why = "a kept frame came back damaged";
    }
    if (ok) {
      const uint64_t start = settings_.now_ns();
      ok = encoder->encode(*picture, pts, why);
      took = static_cast<int64_t>(settings_.now_ns() - start);
    }
    packed.bytes.reset();
    lock.lock();
    if (!ok) return false;
    ++pts;
    ++encoded_frames_;
    encoding_ns_ += took;
    done_.fetch_add(1, std::memory_order_relaxed);
  }
  if (!ok || failed_) return ok;
  lock.unlock();
  chunk.packets = encoder->finish(why);
  encoder.reset();
  lock.lock();
  return chunk.packets != nullptr;
}

void ChunkedRecorder::write_ready(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // the thread writing will come to these chunks too
  writing_ = true;
  while (!chunks_.empty() && chunks_.front()->encoded) {
    std::unique_ptr<Chunk> chunk = std::move(chunks_.front());
    chunks_.pop_front();
    if (failed_) continue;
    lock.unlock();
    std::string why;
    const bool ok = stream_->write(std::move(chunk->packets), why);
    chunk.reset();
    lock.lock();
    if (!ok) fail_locked(why);
  }
  writing_ = false;
  changed_.notify_all();
}

// Told to hurry once every frame is in: what waits is cut into chunks of an equal share for
// each encoder, the chunks under way keeping their share, so that all of them finish together.
// No chunk is cut shorter than least_chunk_frames.
void ChunkedRecorder::rebalance_locked() {
  const int encoders = std::max(1, settings_.encoders);
  const int share = std::max(least_chunk_frames, (waiting_frames_ + encoders - 1) / encoders);
  for (auto at = chunks_.begin(); at != chunks_.end(); ++at) {
    Chunk& chunk = **at;
    if (chunk.encoded || static_cast<int>(chunk.waiting.size()) < share + least_chunk_frames)
      continue;
    const int gone = chunk.given - static_cast<int>(chunk.waiting.size());  // already encoded
    std::deque<Packed> rest(std::make_move_iterator(chunk.waiting.begin() + share),
                            std::make_move_iterator(chunk.waiting.end()));
    chunk.waiting.resize(static_cast<size_t>(share));
    chunk.given = gone + share;
    chunk.complete = true;
    int64_t first = chunk.first + chunk.given;
    std::vector<std::unique_ptr<Chunk>> pieces;
    while (!rest.empty()) {
      auto piece = std::make_unique<Chunk>();
      piece->first = first;
      size_t n = std::min(rest.size(), static_cast<size_t>(share));
      if (rest.size() - n < static_cast<size_t>(least_chunk_frames)) n = rest.size();
      piece->waiting.insert(piece->waiting.end(), std::make_move_iterator(rest.begin()),
                            std::make_move_iterator(rest.begin() + static_cast<long>(n)));
      rest.erase(rest.begin(), rest.begin() + static_cast<long>(n));
      piece->given = static_cast<int>(n);
      piece->complete = true;
      first += piece->given;
      pieces.push_back(std::move(piece));
      ++figures_.chunks;
    }
    const size_t n = pieces.size();
    at = chunks_.insert(at + 1, std::make_move_iterator(pieces.begin()),
                        std::make_move_iterator(pieces.end()));
    at += static_cast<long>(n) - 1;
  }
  changed_.notify_all();
}

bool ChunkedRecorder::complete(std::string& why) {
  if (first_frame_ == 0 && !record(black_frame(1), why)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  finishing_ = true;
  if (!chunks_.empty()) chunks_.back()->complete = true;
  if (hurrying_) rebalance_locked();
  changed_.notify_all();
  changed_.wait(lock, [this] { return chunks_.empty() || failed_; });
  if (failed_) {
    why = error_;
    return false;
  }
  lock.unlock();
  stop();
  return stream_->finish(why);
}

}  // namespace vpc
