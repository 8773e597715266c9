#include "encoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "ffmpeg_errors.h"
#include "vga.h"

namespace vpc {

Encoder::~Encoder() {
  avcodec_free_context(&encoder_);
  for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
  for (AVFrame*& frame : frames_) av_frame_free(&frame);
  av_frame_free(&picture_);
}

bool Encoder::open(int global_header, std::string& why) {
  const bool rendered = rendered_w_ != 0;
  const int width = rendered ? rendered_w_ : screen_width * format_.enlarge_x;
  const int height = rendered ? rendered_h_ : screen_height * format_.enlarge_y;
  const AVRational pixel_aspect = rendered ? AVRational{1, 1} : format_.pixel_aspect;
  const AVCodec* codec = avcodec_find_encoder_by_name(format_.encoder);
  if (codec == nullptr) {
    why = std::string("this FFmpeg has no ") + format_.encoder + " encoder";
    return false;
  }
  encoder_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  if (encoder_ == nullptr || picture_ == nullptr) {
    why = ErrorScope::describe("out of memory", AVERROR(ENOMEM));
    return false;
  }
  encoder_->width = width;
  encoder_->height = height;
  encoder_->pix_fmt = format_.pixels;
  encoder_->time_base = frame_time();
  encoder_->framerate = av_inv_q(frame_time());
  encoder_->sample_aspect_ratio = pixel_aspect;
  encoder_->gop_size = format_.key_interval;
  encoder_->colorspace = format_.matrix;
  encoder_->color_range = format_.range;
  encoder_->color_primaries = format_.primaries;
  encoder_->color_trc = format_.transfer;
  encoder_->thread_count = threads_;
  encoder_->flags |= global_header;
  // The same frames give the same bytes: no library version in the stream.
  encoder_->flags |= AV_CODEC_FLAG_BITEXACT;

  AVDictionary* options = nullptr;
  for (const CodecOption& o : live_ ? format_.live_options : format_.offline_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  int code = avcodec_open2(encoder_, codec, &options);
  const bool all_taken = av_dict_count(options) == 0;
  av_dict_free(&options);
  if (code < 0) {
    why = ErrorScope::describe(std::string("cannot start the ") + codec->name + " encoder", code);
    return false;
  }
  if (!all_taken) {
    why = std::string(codec->name) + " refused an option";
    return false;
  }

  if (rendered) {
    // Smooth already: one conversion, the chroma averaged over each 2 x 2 block.
    SwsContext* to_picture =
        new_scaler(width, height, AV_PIX_FMT_RGB24, width, height, format_.pixels,
                   SWS_POINT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND);
    if (to_picture != nullptr && format_.matrix != AVCOL_SPC_RGB) {
      const int* matrix =
          sws_getCoefficients(format_.matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
      sws_setColorspaceDetails(to_picture, sws_getCoefficients(SWS_CS_DEFAULT), 1, matrix,
                               format_.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    conversions_ = {{to_picture, nullptr, picture_, -1, 0}};
  }
  // The palette to packed RGB first: converting to planar RGB straight from the palette picture
  // comes out one step off on some greys.
  const bool enlarged = !rendered && (width != screen_width || height != screen_height);
  const AVPixelFormat screen_format = enlarged ? AV_PIX_FMT_YUV444P : format_.pixels;
  AVFrame* rgb = new_frame(screen_width, screen_height, AV_PIX_FMT_RGB24);
  AVFrame* screen = enlarged ? new_frame(screen_width, screen_height, screen_format) : picture_;
  SwsContext* to_rgb = new_scaler(screen_width, screen_height, AV_PIX_FMT_PAL8, screen_width,
                                  screen_height, AV_PIX_FMT_RGB24, SWS_POINT);
  SwsContext* to_screen =
      new_scaler(screen_width, screen_height, AV_PIX_FMT_RGB24, screen_width, screen_height,
                 screen_format, SWS_POINT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND);
  if (format_.matrix != AVCOL_SPC_RGB && to_screen != nullptr) {
    const int* matrix =
        sws_getCoefficients(format_.matrix == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(to_screen, sws_getCoefficients(SWS_CS_DEFAULT), 1, matrix,
                             format_.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16, 1 << 16);
  }
  if (!rendered) conversions_ = {{to_rgb, nullptr, rgb, -1, 0}, {to_screen, rgb, screen, -1, 0}};
  if (enlarged) {
    // The colour matrix is taken at the screen's size with full chroma, then each plane is
    // enlarged on its own by repeating samples. Chroma is halved only once it is widened, so
    // that a pair of samples straddling two screen pixels averages them (taking one instead
    // costs the intro's stars 2 to 3 dB). Rows never straddle: a pixel is 3 chroma rows.
    const int chroma_height = height / 2;
    AVFrame* wide = new_frame(width, chroma_height, AV_PIX_FMT_GRAY8);
    SwsContext* enlarge = new_scaler(screen_width, screen_height, AV_PIX_FMT_GRAY8, width, height,
                                     AV_PIX_FMT_GRAY8, SWS_POINT);
    SwsContext* widen = new_scaler(screen_width, screen_height, AV_PIX_FMT_GRAY8, width,
                                   chroma_height, AV_PIX_FMT_GRAY8, SWS_POINT);
    SwsContext* halve = new_scaler(width, chroma_height, AV_PIX_FMT_GRAY8, width / 2, chroma_height,
                                   AV_PIX_FMT_GRAY8, SWS_AREA | SWS_ACCURATE_RND);
    conversions_.push_back({enlarge, screen, picture_, 0, 0});
    for (int plane = 1; plane <= 2; ++plane) {
      conversions_.push_back({widen, screen, wide, plane, 0});
      conversions_.push_back({halve, wide, picture_, 0, plane});
    }
  }
  for (const Conversion& c : conversions_) {
    if (c.scaler == nullptr || c.output == nullptr) {
      why = "no conversion to " + std::string(av_get_pix_fmt_name(format_.pixels));
      return false;
    }
  }
  picture_->format = format_.pixels;
  picture_->width = width;
  picture_->height = height;
  picture_->sample_aspect_ratio = pixel_aspect;
  picture_->colorspace = format_.matrix;
  picture_->color_range = format_.range;
  picture_->color_primaries = format_.primaries;
  picture_->color_trc = format_.transfer;
  if ((code = av_frame_get_buffer(picture_, 0)) < 0) {
    why = ErrorScope::describe("out of memory", code);
    return false;
  }
  return true;
}

AVFrame* Encoder::new_frame(int width, int height, AVPixelFormat format) {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frames_.push_back(frame);
  frame->format = format;
  frame->width = width;
  frame->height = height;
  return av_frame_get_buffer(frame, 0) == 0 ? frame : nullptr;
}

SwsContext* Encoder::new_scaler(int from_width, int from_height, AVPixelFormat from, int to_width,
                                int to_height, AVPixelFormat to, int flags) {
  SwsContext* scaler = sws_getContext(from_width, from_height, from, to_width, to_height, to, flags,
                                      nullptr, nullptr, nullptr);
  if (scaler != nullptr) scalers_.push_back(scaler);
  return scaler;
}

bool Encoder::encode(const uint8_t* pixels, const uint32_t* colours, int64_t pts,
                     std::vector<AVPacket*>& out, std::string& why) {
  const uint8_t* source[4] = {pixels, reinterpret_cast<const uint8_t*>(colours), nullptr, nullptr};
  const int source_stride[4] = {screen_width, 0, 0, 0};
  return convert_and_send(source, source_stride, screen_height, pts, out, why);
}

bool Encoder::encode_rgb(const uint8_t* rgb, int64_t pts, std::vector<AVPacket*>& out,
                         std::string& why) {
  const uint8_t* source[4] = {rgb, nullptr, nullptr, nullptr};
  const int source_stride[4] = {rendered_w_ * 3, 0, 0, 0};
  return convert_and_send(source, source_stride, rendered_h_, pts, out, why);
}

bool Encoder::convert_and_send(const uint8_t* const* source, const int* source_stride, int rows,
                               int64_t pts, std::vector<AVPacket*>& out, std::string& why) {
  int code = av_frame_make_writable(picture_);
  if (code < 0) {
    why = ErrorScope::describe("out of memory", code);
    return false;
  }
  for (const Conversion& c : conversions_) {
    const uint8_t* const* in = c.input != nullptr ? c.input->data : source;
    const int* in_stride = c.input != nullptr ? c.input->linesize : source_stride;
    const int in_rows = c.input != nullptr ? c.input->height : rows;
    if (c.plane < 0) {
      sws_scale(c.scaler, in, in_stride, 0, in_rows, c.output->data, c.output->linesize);
    } else {
      const uint8_t* plane_in[4] = {in[c.plane]};
      const int plane_in_stride[4] = {in_stride[c.plane]};
      uint8_t* plane_out[4] = {c.output->data[c.to_plane]};
      const int plane_out_stride[4] = {c.output->linesize[c.to_plane]};
      sws_scale(c.scaler, plane_in, plane_in_stride, 0, in_rows, plane_out, plane_out_stride);
    }
  }
  picture_->pts = pts;
  code = avcodec_send_frame(encoder_, picture_);
  if (code < 0) {
    why = ErrorScope::describe("encoding", code);
    return false;
  }
  return drain(out, why);
}

bool Encoder::flush(std::vector<AVPacket*>& out, std::string& why) {
  const int code = avcodec_send_frame(encoder_, nullptr);
  if (code < 0) {
    why = ErrorScope::describe("encoding", code);
    return false;
  }
  return drain(out, why);
}

bool Encoder::drain(std::vector<AVPacket*>& out, std::string& why) {
  for (;;) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
      why = ErrorScope::describe("out of memory", AVERROR(ENOMEM));
      return false;
    }
    const int code = avcodec_receive_packet(encoder_, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
      av_packet_free(&packet);
      return true;
    }
    if (code < 0) {
      av_packet_free(&packet);
      why = ErrorScope::describe("encoding", code);
      return false;
    }
    out.push_back(packet);
  }
}

void free_packets(std::vector<AVPacket*>& packets) {
  for (AVPacket*& p : packets) av_packet_free(&p);
  packets.clear();
}

}  // namespace vpc
