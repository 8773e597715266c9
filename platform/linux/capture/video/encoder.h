// One encoder at a format's settings, and the conversions from a frame's palette picture to the
// encoder's picture, step by step.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

#include "formats.h"

namespace vpc {

class Encoder {
 public:
  Encoder(const VideoFormat& format, bool live, int threads)
      : format_(format), live_(live), threads_(threads) {}
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // On failure these return false with `why` set.
  bool open(int global_header, std::string& why);
  // Encodes the picture (8-bit DAC entry numbers and their colours as 0x00RRGGBB) shown at
  // `pts` frames, and adds whatever packets are ready to `out`.
  bool encode(const uint8_t* pixels, const uint32_t* colours, int64_t pts,
              std::vector<AVPacket*>& out, std::string& why);
  // The end: the packets still held.
  bool flush(std::vector<AVPacket*>& out, std::string& why);
  const AVCodecContext* context() const { return encoder_; }

 private:
  bool drain(std::vector<AVPacket*>& out, std::string& why);
  AVFrame* new_frame(int width, int height, AVPixelFormat format);
  SwsContext* new_scaler(int from_width, int from_height, AVPixelFormat from, int to_width,
                         int to_height, AVPixelFormat to, int flags);

  const VideoFormat& format_;
  bool live_;
  int threads_;  // 0: as many as the machine has
  AVCodecContext* encoder_ = nullptr;
  struct Conversion {
    SwsContext* scaler;
    AVFrame* input;  // null: the frame's palette picture
    AVFrame* output;
    int plane;     // -1: the whole picture; else this plane of input alone, as grey,
    int to_plane;  // into this plane of output
  };
  std::vector<Conversion> conversions_;
  std::vector<SwsContext*> scalers_;
  std::vector<AVFrame*> frames_;  // every frame above but picture_
  AVFrame* picture_ = nullptr;
};

void free_packets(std::vector<AVPacket*>& packets);

}  // namespace vpc
