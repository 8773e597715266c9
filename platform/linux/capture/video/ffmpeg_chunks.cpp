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

Encoder chunk_encoder(const VideoFormat& format, const RenderedFrames* rendered) {
  return Encoder(format, false, format.chunk_threads, rendered ? rendered->width() : 0,
                 rendered ? rendered->height() : 0);
}

class FfmpegChunkEncoder final : public ChunkEncoder {
 public:
  FfmpegChunkEncoder(const VideoFormat& format, const RenderedFrames* rendered)
      : encoder_(chunk_encoder(format, rendered)),
        rendered_(rendered),
        out_(std::make_unique<Packets>()) {}
  bool open(const Container& file, std::string& why) {
    ErrorScope scope;
    if (!encoder_.open(file.global_header(), why)) return false;
    if (!file.agrees(encoder_.context())) {
      why = "a chunk's encoder gave other codec parameters than the stream's";
      return false;
    }
    if (rendered_ == nullptr) return true;
    renderer_ = rendered_->make(why);
    rgb_.resize(Encoder::rgb_buffer_bytes(rendered_->width(), rendered_->height()));
    return renderer_ != nullptr;
  }
  bool encode(const Picture& picture, int64_t pts, std::string& why) override {
    ErrorScope scope;
    if (rendered_ == nullptr)
      return encoder_.encode(picture.pixels, picture.colours, pts, out_->packets, why);
    const FrameView view{static_cast<uint64_t>(pts) + 1, picture.pixels, nullptr,
                         picture.colours};
    return renderer_->render(view, rgb_.data(), why) &&
           encoder_.encode_rgb(rgb_.data(), pts, out_->packets, why);
  }
  std::unique_ptr<PacketList> finish(std::string& why) override {
    ErrorScope scope;
    if (!encoder_.flush(out_->packets, why)) return nullptr;
    return std::move(out_);
  }

 private:
  Encoder encoder_;
  const RenderedFrames* rendered_;
  std::unique_ptr<FrameRenderer> renderer_;  // the encoding thread's, for a rendered video
  std::vector<uint8_t> rgb_;
  std::unique_ptr<Packets> out_;
};

class FfmpegChunkStream final : public ChunkStream {
 public:
  FfmpegChunkStream(const VideoFormat& format, const RenderedFrames* rendered)
      : format_(format), rendered_(rendered), file_(format, rendered != nullptr) {}
  bool open(int fd, const char* path, std::string& why) {
    ErrorScope scope;
    Encoder first = chunk_encoder(format_, rendered_);
    return file_.open(fd, path, why) && first.open(file_.global_header(), why) &&
           file_.start(first.context(), why);
  }
  std::unique_ptr<ChunkEncoder> new_encoder(std::string& why) override {
    auto encoder = std::make_unique<FfmpegChunkEncoder>(format_, rendered_);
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
  const RenderedFrames* rendered_;
  Container file_;
};

}  // namespace

std::unique_ptr<ChunkStream> open_chunk_stream(const VideoFormat& format, int fd,
                                               const char* path,
                                               const RenderedFrames* rendered, std::string& why) {
  auto stream = std::make_unique<FfmpegChunkStream>(format, rendered);
  if (!stream->open(fd, path, why)) return nullptr;
  return stream;
}

}  // namespace vpc
