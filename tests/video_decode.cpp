/*
 * Opens a recorded file, decodes its video stream from start to end and gathers container facts,
 * time stamps and chosen RGB pictures into one result. Packets go to the decoder one at a time and
 * the frames it has ready are drained after each, then once more at the end of the file. The
 * FFmpeg objects live in one struct whose destructor releases them, so an error can return from
 * any step. Two separate helpers list a file's top-level boxes and measure how closely two
 * pictures match.
 */
#include "video_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <math.h>
#include <stdio.h>

#include <limits>

namespace test_support {
namespace {

// Frees what decode_video opened however it returns.
struct Decoding {
  AVFormatContext* input = nullptr;
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* to_rgb = nullptr;
  // These calls accept null pointers, so a return before everything was allocated needs no special
  // case.
  ~Decoding() {
    sws_freeContext(to_rgb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
  }
};

std::vector<uint8_t> to_rgb(Decoding& d, const AVFrame* frame) {
  // The context is reused while size and format stay the same, and replaced if a frame changes
  // them. Source and target sizes are equal, so only the pixel format is converted.
  d.to_rgb = sws_getCachedContext(
      d.to_rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
      frame->width, frame->height, AV_PIX_FMT_RGB24,
      SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Only YUV formats need a matrix and range. The last three arguments leave brightness, contrast
  // and saturation neutral, 1 << 16 being 1.0 in 16.16 fixed point.
  if ((desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
    const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(d.to_rgb, sws_getCoefficients(matrix),
                             frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(frame->width * frame->height * 3));
  uint8_t* out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int out_stride[4] = {frame->width * 3, 0, 0, 0};
  sws_scale(d.to_rgb, frame->data, frame->linesize, 0, frame->height, out, out_stride);
  return rgb;
}

}  // namespace

DecodedVideo decode_video(const std::string& path, const std::vector<size_t>& frames_wanted) {
  DecodedVideo out;
  Decoding d;
  // Returns a copy of what was gathered so far, with `ok` still false. FFmpeg's own text is added
  // only for a negative code.
  auto failed = [&out](const std::string& what, int code = 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (code < 0) av_strerror(code, text, sizeof text);
    out.error = what + (code < 0 ? std::string(": ") + text : "");
    return out;
  };
  int code = avformat_open_input(&d.input, path.c_str(), nullptr, nullptr);
  if (code < 0) return failed("open " + path, code);
  if ((code = avformat_find_stream_info(d.input, nullptr)) < 0) return failed("stream info", code);
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(d.input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) return failed("no video stream", index);
  const AVStream* stream = d.input->streams[index];
  d.decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(d.decoder, stream->codecpar);
  if ((code = avcodec_open2(d.decoder, codec, nullptr)) < 0) return failed("decoder", code);

  out.codec = codec->name;
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  const char* format_name =
      av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
  out.pixel_format = format_name != nullptr ? format_name : "?";
  AVRational sar = av_guess_sample_aspect_ratio(d.input, const_cast<AVStream*>(stream), nullptr);
  // A zero numerator means the ratio is unknown, so pixels count as square. A 320 x 200 video with
  // 5:6 pixels gives 320 * 5/6 / 200 = 1.333.
  if (sar.num == 0) sar = {1, 1};
  out.display_aspect = static_cast<double>(out.width) * av_q2d(sar) / out.height;
  out.time_unit = av_q2d(stream->time_base);
  out.extradata.assign(stream->codecpar->extradata,
                       stream->codecpar->extradata + stream->codecpar->extradata_size);
  // The stream's own length where it has one: the container's may be in coarser units.
  if (stream->duration != AV_NOPTS_VALUE) {
    out.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  } else if (d.input->duration != AV_NOPTS_VALUE) {
    out.duration = static_cast<double>(d.input->duration) / AV_TIME_BASE;
  }

  d.frame = av_frame_alloc();
  d.packet = av_packet_alloc();
  size_t count = 0;
  size_t packets = 0;
  // True when the decoder merely wants more input or is fully drained. `code` is shared with the
  // caller, which reports it after a false return.
  auto take_frames = [&]() {
    while ((code = avcodec_receive_frame(d.decoder, d.frame)) >= 0) {
      out.times.push_back(static_cast<double>(d.frame->best_effort_timestamp) *
                          av_q2d(stream->time_base));
      if (d.frame->decode_error_flags != 0 || (d.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
        ++out.damaged_frames;
      // `count` is the index of the current frame, so this must precede the increment. A wanted
      // index past the last frame simply gets no entry in the map.
      for (size_t wanted : frames_wanted)
        if (wanted == count) out.rgb[count] = to_rgb(d, d.frame);
      ++count;
      av_frame_unref(d.frame);
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF;
  };
  while ((code = av_read_frame(d.input, d.packet)) >= 0) {
    if (d.packet->stream_index == index) {
      // `packets` counts this stream's packets only, so other streams do not shift the key frame
      // indices.
      if ((d.packet->flags & AV_PKT_FLAG_KEY) != 0) out.key_packets.push_back(packets);
      ++packets;
      if (out.codec == "h264") {
        // Length-prefixed NAL units, four bytes of length each, as MP4 holds them.
        for (int at = 0; at + 4 < d.packet->size;) {
          const uint8_t* p = d.packet->data + at;
          const int length = p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
          // The low five bits of the first byte after the length are the unit's type: 0x67 gives 7
          // (SPS), 0x68 gives 8 (PPS). The loop condition ensures that this byte exists.
          const int type = p[4] & 0x1f;
          if (type == 7 || type == 8) ++out.packet_parameter_sets;
          at += 4 + length;
        }
      }
      code = avcodec_send_packet(d.decoder, d.packet);
      // Released before either error check, so the packet is free for the next read.
      av_packet_unref(d.packet);
      if (code < 0) return failed("decoding", code);
      if (!take_frames()) return failed("decoding", code);
    } else {
      av_packet_unref(d.packet);
    }
  }
  // The loop stops on any negative code, but only the end of the file is a normal finish.
  if (code != AVERROR_EOF) return failed("reading", code);
  // A null packet starts draining: the decoder may still hold frames it delayed for reordering.
  avcodec_send_packet(d.decoder, nullptr);
  if (!take_frames()) return failed("decoding the last frames", code);
  out.ok = true;
  return out;
}

std::vector<std::string> mp4_boxes(const std::string& path) {
  std::vector<std::string> boxes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return boxes;
  uint8_t header[16];
  long at = 0;
  // Seeking past the end can succeed, so it is the short read that ends the list.
  while (fseek(f, at, SEEK_SET) == 0 && fread(header, 1, 8, f) == 8) {
    uint64_t size =
        static_cast<uint64_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
    // Size 1 means that the real size follows the type as a 64-bit big-endian number.
    if (size == 1) {
      if (fread(header + 8, 1, 8, f) != 8) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
    }
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    if (size < 8) break;  // 0: to the end of the file
    // A box's size includes its header, so this lands on the next one: a 32-byte box at 0 leads to
    // offset 32.
    at += static_cast<long>(size);
  }
  fclose(f);
  return boxes;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures that cannot be compared score 0, which fails any minimum a test sets.
  if (a.size() != b.size() || a.empty()) return 0;
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double e = static_cast<double>(a[i]) - b[i];
    squares += e * e;
  }
  if (squares == 0) return std::numeric_limits<double>::infinity();
  // The divisor is the mean squared error per component. If every component is off by 1 it is 1,
  // giving about 48.1 dB; off by 2 it is 4, giving about 42.1 dB.
  return 10 * log10(255.0 * 255.0 / (squares / static_cast<double>(a.size())));
}

}  // namespace test_support
