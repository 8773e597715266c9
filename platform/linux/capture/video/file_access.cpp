#include "file_access.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_clock.h"

namespace vpc {

bool WriteTimer::too_slow(int64_t start, int64_t end) {
  if (first_ns_ < 0) first_ns_ = start;
  writing_ns_ += end - start;
  last_ns_ = end;
  const int64_t span = end - first_ns_;
  if (said_ || span < judged_after_ns || writing_ns_ * 2 < span) return false;
  said_ = true;
  return true;
}

double WriteTimer::share() const {
  const int64_t span = last_ns_ - first_ns_;
  return span > 0 ? static_cast<double>(writing_ns_) / static_cast<double>(span) : 0;
}

double WriteTimer::seconds() const {
  return static_cast<double>(last_ns_ - first_ns_) / 1e9;
}

namespace {

int write_packet(void* opaque, uint8_t* bytes, int count) {
  auto* file = static_cast<FileAccess*>(opaque);
  const auto start = static_cast<int64_t>(monotonic_ns());
  int done = 0;
  while (done < count) {
    const ssize_t n = pwrite(file->fd, bytes + done, static_cast<size_t>(count - done),
                             static_cast<off_t>(file->position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      if (file->failed_errno == 0) file->failed_errno = code;
      return AVERROR(code);
    }
    done += static_cast<int>(n);
    file->position += n;
  }
  if (file->path != nullptr && file->timer.too_slow(start, static_cast<int64_t>(monotonic_ns())))
    fprintf(stderr,
            "%s: --record: '%s': the disk is not keeping up: writing took %.0f%% of the "
            "%.1f s since the first write\n",
            program_invocation_short_name, file->path, 100.0 * file->timer.share(),
            file->timer.seconds());
  return count;
}

int read_packet(void* opaque, uint8_t* bytes, int count) {
  auto* file = static_cast<FileAccess*>(opaque);
  for (;;) {
    const ssize_t n =
        pread(file->fd, bytes, static_cast<size_t>(count), static_cast<off_t>(file->position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    file->position += n;
    return static_cast<int>(n);
  }
}

int64_t seek(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<FileAccess*>(opaque);
  whence &= ~AVSEEK_FORCE;
  struct stat st;
  if ((whence == AVSEEK_SIZE || whence == SEEK_END) && fstat(file->fd, &st) != 0)
    return AVERROR(errno);
  switch (whence) {
    case AVSEEK_SIZE:
      return st.st_size;
    case SEEK_SET:
      file->position = offset;
      break;
    case SEEK_CUR:
      file->position += offset;
      break;
    case SEEK_END:
      file->position = st.st_size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return file->position;
}

constexpr int io_buffer_bytes = 1 << 20;

}  // namespace

AVIOContext* open_access(FileAccess* file, bool writing) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, io_buffer_bytes, writing ? 1 : 0, file, read_packet,
                                       writing ? write_packet : nullptr, seek);
  if (io == nullptr) av_free(buffer);
  return io;
}

void close_access(AVIOContext*& io) {
  if (io == nullptr) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

int reopen_for_reading(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
                       AVDictionary**) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  auto* reader = new FileAccess{};
  reader->fd = static_cast<FileAccess*>(muxer->opaque)->fd;
  *io = open_access(reader, false);
  if (*io == nullptr) {
    delete reader;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int close_reopened(AVFormatContext*, AVIOContext* io) {
  delete static_cast<FileAccess*>(io->opaque);
  close_access(io);
  return 0;
}

}  // namespace vpc
