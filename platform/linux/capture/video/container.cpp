#include "container.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "encoder.h"
#include "ffmpeg_errors.h"
#include "vga.h"

namespace vpc {

Container::~Container() {
  if (muxer_ != nullptr) muxer_->pb = nullptr;
  avformat_free_context(muxer_);
  close_access(io_);
}

bool Container::failed(const std::string& what, int code, std::string& why) {
  // A file that could not take the bytes is the root of any later complaint.
  why = file_.failed_errno != 0 ? strerror(file_.failed_errno) : ErrorScope::describe(what, code);
  return false;
}

bool Container::open(int fd, const char* path, std::string& why) {
  file_.fd = fd;
  path_ = path;
  file_.path = path_.c_str();
  const int code = avformat_alloc_output_context2(&muxer_, nullptr, format_.muxer, path);
  if (code < 0) return failed(std::string("no ") + format_.muxer + " muxer", code, why);
  io_ = open_access(&file_, true);
  if (io_ == nullptr) return failed("out of memory", AVERROR(ENOMEM), why);
  muxer_->pb = io_;
  muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The same frames give the same file: Matroska's segment identifier is otherwise random, and
  // the writing application carries the library's version.
  muxer_->flags |= AVFMT_FLAG_BITEXACT;
  // Packets collect in the I/O buffer and go out a buffer at a time, not one write each.
  muxer_->flush_packets = 0;
  muxer_->opaque = &file_;
  muxer_->io_open = reopen_for_reading;
  muxer_->io_close2 = close_reopened;
  return true;
}

int Container::global_header() const {
  return (muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0 ? AV_CODEC_FLAG_GLOBAL_HEADER : 0;
}

bool Container::start(const AVCodecContext* encoder, std::string& why) {
  stream_ = avformat_new_stream(muxer_, nullptr);
  if (stream_ == nullptr) return failed("out of memory", AVERROR(ENOMEM), why);
  int code = avcodec_parameters_from_context(stream_->codecpar, encoder);
  if (code < 0) return failed("codec parameters", code, why);
  stream_->time_base = frame_time();
  stream_->avg_frame_rate = encoder->framerate;
  stream_->sample_aspect_ratio = square_ ? AVRational{1, 1} : format_.pixel_aspect;
  AVDictionary* options = nullptr;
  for (const CodecOption& o : format_.muxer_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  code = avformat_write_header(muxer_, &options);
  av_dict_free(&options);
  if (code < 0) return failed("cannot start the file", code, why);
  return true;
}

bool Container::agrees(const AVCodecContext* encoder) const {
  const AVCodecParameters* p = stream_->codecpar;
  return encoder->extradata_size == p->extradata_size &&
         (p->extradata_size == 0 ||
          memcmp(encoder->extradata, p->extradata, static_cast<size_t>(p->extradata_size)) == 0);
}

bool Container::write(std::vector<AVPacket*>& packets, std::string& why) {
  for (AVPacket* packet : packets) {
    av_packet_rescale_ts(packet, frame_time(), stream_->time_base);
    packet->stream_index = stream_->index;
    const int code = av_write_frame(muxer_, packet);
    if (code < 0 || file_.failed_errno != 0) {
      free_packets(packets);
      return failed("writing", code, why);
    }
  }
  free_packets(packets);
  return true;
}

bool Container::finish(std::string& why) {
  const int code = av_write_trailer(muxer_);
  if (code < 0) return failed("finishing the file", code, why);
  avio_flush(io_);
  if (io_->error < 0 || file_.failed_errno != 0) return failed("writing", io_->error, why);
  return mark_display_aspect(why);
}

namespace {

// An EBML unsigned integer element as the muxer writes it: its ID, its length, and the value
// in as few bytes as it takes.
std::string ebml_uint(uint16_t id, uint64_t value) {
  std::string bytes{static_cast<char>(id >> 8), static_cast<char>(id & 0xff)};
  int n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  bytes += static_cast<char>(0x80 | n);
  for (int i = n - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  return bytes;
}

}  // namespace

// WebM gives a display size in pixels, which the muxer makes the coded height and the width the
// pixel aspect gives, rounded: 267 x 200 for 5:6 pixels, not quite 4:3. The header is rewritten
// to say 320 x 240, which takes the same bytes and is exact. (Matroska has an aspect unit, and
// the muxer uses it.)
bool Container::mark_display_aspect(std::string& why) {
  if (strcmp(format_.muxer, "webm") != 0 || square_) return true;
  constexpr uint16_t display_width = 0x54b0, display_height = 0x54ba;
  const int64_t rounded =
      av_rescale(screen_width, format_.pixel_aspect.num, format_.pixel_aspect.den);
  const std::string written = ebml_uint(display_width, static_cast<uint64_t>(rounded)) +
                              ebml_uint(display_height, screen_height);
  const std::string exact =
      ebml_uint(display_width, screen_width) + ebml_uint(display_height, screen_height * 6 / 5);
  char head[4096];
  const ssize_t n = pread(file_.fd, head, sizeof head, 0);
  const std::string start(head, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t at = start.find(written);
  if (exact.size() != written.size() || at == std::string::npos) {
    why = "the WebM header has no display size to mark as 4:3";
    return false;
  }
  if (pwrite(file_.fd, exact.data(), exact.size(), static_cast<off_t>(at)) !=
      static_cast<ssize_t>(exact.size())) {
    why = strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vpc
