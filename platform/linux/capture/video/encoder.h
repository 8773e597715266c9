// One encoder at a format's settings, and the conversions from a frame's palette picture to the
// encoder's picture, step by step.
//
// With a rendered size, the encoder takes RGB pictures of that size instead (rendered_frames.h),
// square pixels, converted in one step.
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
  Encoder(const VideoFormat& format, bool live, int threads, int rendered_w = 0,
          int rendered_h = 0)
      : format_(format), live_(live), threads_(threads), rendered_w_(rendered_w),
        rendered_h_(rendered_h) {}
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // On failure these return false with `why` set.
  bool open(int global_header, std::string& why);
  // Encodes the picture (8-bit DAC entry numbers and their colours as 0x00RRGGBB) shown at
  // `pts` frames, and adds whatever packets are ready to `out`.
  bool encode(const uint8_t* pixels, const uint32_t* colours, int64_t pts,
              std::vector<AVPacket*>& out, std::string& why);
  // A rendered picture: width x height RGB bytes, rows from the top, in a buffer of
  // rgb_buffer_bytes().
  bool encode_rgb(const uint8_t* rgb, int64_t pts, std::vector<AVPacket*>& out,
                  std::string& why);
  // The end: the packets still held.
  bool flush(std::vector<AVPacket*>& out, std::string& why);
  const AVCodecContext* context() const { return encoder_; }
  // The bytes a buffer for encode_rgb's picture of w x h must have: the scaler reads whole
  // words, a little past the last pixel (its 3 bytes are read as 4), so a picture that ends at
  // the end of its memory's last page would crash it. FFmpeg's own bound for such reads.
  static size_t rgb_buffer_bytes(int w, int h) {
    return static_cast<size_t>(w) * h * 3 + AV_INPUT_BUFFER_PADDING_SIZE;
  }

 private:
  bool drain(std::vector<AVPacket*>& out, std::string& why);
  bool convert_and_send(const uint8_t* const* source, const int* source_stride, int rows,
                        int64_t pts, std::vector<AVPacket*>& out, std::string& why);
  AVFrame* new_frame(int width, int height, AVPixelFormat format);
  SwsContext* new_scaler(int from_width, int from_height, AVPixelFormat from, int to_width,
                         int to_height, AVPixelFormat to, int flags);

  const VideoFormat& format_;
  bool live_;
  int threads_;  // 0: as many as the machine has
  int rendered_w_, rendered_h_;  // 0: the frame's palette picture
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
