// The file as libavformat sees it: positioned reads and writes on the caller's descriptor,
// each context with a position of its own, so that the second pass of moving the MP4 index to
// the front can read one place while it writes another.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vpc {

// Where a file's time goes: a disk that spends more than half of it writing holds the
// recording back, and with it the program. Pure arithmetic on the times given.
class WriteTimer {
 public:
  static constexpr int64_t judged_after_ns = 1'000'000'000;  // over a second at least

  // A write from `start` to `end` (ns of one clock). True once: the first time the writes
  // have taken more than half the time since the first began.
  bool too_slow(int64_t start, int64_t end);
  double share() const;    // of the time since the first write, spent writing
  double seconds() const;  // since the first write

 private:
  int64_t first_ns_ = -1;
  int64_t last_ns_ = 0;
  int64_t writing_ns_ = 0;
  bool said_ = false;
};

struct FileAccess {
  int fd = -1;
  int64_t position = 0;
  // The first failed write's errno: buffered writes reach the file later than the call that
  // made them.
  int failed_errno = 0;
  // Set for the writing context: a disk too slow is said once, on stderr, naming the file.
  const char* path = nullptr;
  WriteTimer timer;
};

// Writes go out a buffer at a time: on a slow disk, few large writes rather than one a packet.
AVIOContext* open_access(FileAccess* file, bool writing);
void close_access(AVIOContext*& io);

// For a muxer that reopens its output (the MP4 index's second pass): it reads the same
// descriptor. The muxer's opaque is the writing context's FileAccess.
int reopen_for_reading(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
                       AVDictionary**);
int close_reopened(AVFormatContext*, AVIOContext* io);

}  // namespace vpc
