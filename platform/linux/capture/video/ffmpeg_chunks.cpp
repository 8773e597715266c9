#include "ffmpeg_chunks.h"

#include <vector>

#include "encoder.h"
#include "ffmpeg_errors.h"

namespace vpc {
namespace {

struct Packets final : PacketList {
  ~Packets() override { free_packets(packets); }
  std::vector<AVPacket*> packets;
};

class FfmpegChunkEncoder final : public ChunkEncoder {
 public:
  explicit FfmpegChunkEncoder(const VideoFormat& format)
      : encoder_(format, false, format.chunk_threads), out_(std::make_unique<Packets>()) {}
  bool open(const Container& file, std::string& why) {
    ErrorScope scope;
    if (!encoder_.open(file.global_header(), why)) return false;
    if (file.agrees(encoder_.context())) return true;
    why = "a chunk's encoder gave other codec parameters than the stream's";
    return false;
  }
  bool encode(const Picture& picture, int64_t pts, std::string& why) override {
    ErrorScope scope;
    return encoder_.encode(picture.pixels, picture.colours, pts, out_->packets, why);
  }
  std::unique_ptr<PacketList> finish(std::string& why) override {
    ErrorScope scope;
    if (!encoder_.flush(out_->packets, why)) return nullptr;
    return std::move(out_);
  }

 private:
  Encoder encoder_;
  std::unique_ptr<Packets> out_;
};

class FfmpegChunkStream final : public ChunkStream {
 public:
  explicit FfmpegChunkStream(const VideoFormat& format) : format_(format), file_(format) {}
  bool open(int fd, const char* path, std::string& why) {
    ErrorScope scope;
    Encoder first(format_, false, format_.chunk_threads);
    return file_.open(fd, path, why) && first.open(file_.global_header(), why) &&
           file_.start(first.context(), why);
  }
  std::unique_ptr<ChunkEncoder> new_encoder(std::string& why) override {
    auto encoder = std::make_unique<FfmpegChunkEncoder>(format_);
    if (!encoder->open(file_, why)) return nullptr;
    return encoder;
  }
  bool write(std::unique_ptr<PacketList> packets, std::string& why) override {
    ErrorScope scope;
    return file_.write(static_cast<Packets&>(*packets).packets, why);
  }
  bool finish(std::string& why) override {
    ErrorScope scope;
    return file_.finish(why);
  }

 private:
  const VideoFormat& format_;
  Container file_;
};

}  // namespace

std::unique_ptr<ChunkStream> open_chunk_stream(const VideoFormat& format, int fd,
                                               const char* path, std::string& why) {
  auto stream = std::make_unique<FfmpegChunkStream>(format);
  if (!stream->open(fd, path, why)) return nullptr;
  return stream;
}

}  // namespace vpc
