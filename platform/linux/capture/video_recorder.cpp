#include "video_recorder.h"

#include "record_formats.h"
#include "virtual_pc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <errno.h>
#include <malloc.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace vpc {
namespace {

// One frame of the machine's retrace clock, in lowest terms.
constexpr uint64_t frame_time_gcd = std::gcd(dots_per_frame, dot_clock_hz);
constexpr AVRational frame_time{static_cast<int>(dots_per_frame / frame_time_gcd),
                                static_cast<int>(dot_clock_hz / frame_time_gcd)};
// About five seconds between key frames: players seek quickly, files stay small.
constexpr int key_interval = 350;

struct Option {
  const char* name;
  const char* value;
};

struct Format {
  RecordFormat format;
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
  int enlarge_x, enlarge_y;  // each screen pixel becomes a block this size
  AVRational pixel_aspect;
  AVColorSpace matrix;
  AVColorRange range;
  AVColorPrimaries primaries;
  AVColorTransferCharacteristic transfer;
  int key_interval;
  // Headless, each chunk's encoder runs this many threads (libvpx's choices depend on it: with
  // one, the intro's file is a third larger and the cycler's nearly four times), and takes
  // about this much memory (peak RSS of runs with one encoder and with eight or more).
  int chunk_threads;
  int chunk_encoder_mib;
  // Encoder settings for a run as fast as the machine goes, and for one in real time, where
  // the encoder has to keep up with 70 frames a second, with room to spare.
  Option offline_options[5];
  Option live_options[5];
  Option muxer_options[1];
};

const Format formats[] = {
    // Inter-frame lossless VP9: the smallest exact file, and plays in browsers. Only its
    // thorough search finds the cycler's palette rotation as motion (a tenth of the size the
    // real-time search gives), at about 30 frames a second for the intro.
    {RecordFormat::webm,
     "webm",
     "libvpx-vp9",
     AV_PIX_FMT_GBRP,
     1,
     1,
     {5, 6},
     AVCOL_SPC_RGB,
     AVCOL_RANGE_JPEG,
     AVCOL_PRI_BT709,
     AVCOL_TRC_IEC61966_2_1,
     key_interval,
     2,
     52,
     {{"lossless", "1"}, {"deadline", "good"}, {"cpu-used", "2"}, {"row-mt", "1"}},
     {{"lossless", "1"}, {"deadline", "realtime"}, {"cpu-used", "5"}},
     {}},
    // FFV1, every frame on its own: exact, quick to encode, and cut anywhere in an editor.
    {RecordFormat::mkv,
     "matroska",
     "ffv1",
     AV_PIX_FMT_BGR0,
     1,
     1,
     {5, 6},
     AVCOL_SPC_RGB,
     AVCOL_RANGE_JPEG,
     AVCOL_PRI_BT709,
     AVCOL_TRC_IEC61966_2_1,
     1,
     1,
     8,
     {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     {}},
    // What sites, editors and phones take: square pixels at a size no site smears. Live, the
    // fastest preset keeps its arithmetic coder, which halves the cycler's bytes for a fifth
    // of the speed. Headless, every processor encodes a chunk of its own, so memory decides how
    // many run: a lookahead of 3 frames and one B-frame take an encoder from 144 MiB to 80 at
    // 1600 x 1200 for the same bytes, and 11 encoders fit where 6 did. Without the deblocking
    // filter, which softens the edges of blocks that should stay hard, the intro's file is 4%
    // and the cycler's 27% smaller at the same PSNR (43.6 dB at the least).
    {RecordFormat::mp4,
     "mp4",
     "libx264",
     AV_PIX_FMT_YUV420P,
     5,
     6,
     {1, 1},
     AVCOL_SPC_BT709,
     AVCOL_RANGE_MPEG,
     AVCOL_PRI_BT709,
     AVCOL_TRC_BT709,
     key_interval,
     1,
     80,
     {{"crf", "18"}, {"preset", "veryfast"}, {"x264-params", "rc-lookahead=3:bframes=1:no-deblock=1"}},
     {{"crf", "18"}, {"preset", "ultrafast"}, {"x264-params", "cabac=1"}},
     {{"movflags", "+faststart"}}},
};

const Format* format_for(const char* path) {
  const RecordExtension* named = record_extension_of(path);
  for (const Format& f : formats)
    if (named != nullptr && f.format == named->format) return &f;
  return nullptr;
}

// FFmpeg reports through its log; the last error it logged on this thread goes into the
// message of a failure, and nothing is printed.
thread_local char last_log[512];

void keep_errors(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  vsnprintf(last_log, sizeof last_log, format, args);
  size_t n = strlen(last_log);
  while (n > 0 && (last_log[n - 1] == '\n' || last_log[n - 1] == ' ')) last_log[--n] = 0;
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The file as libavformat sees it: positioned reads and writes on the caller's descriptor,
// each context with a position of its own, so that the second pass of moving the MP4 index to
// the front can read one place while it writes another. The first failed write's errno is
// kept: buffered writes reach the file later than the call that made them.
struct FileAccess {
  int fd = -1;
  int64_t position = 0;
  int failed_errno = 0;
  // Where the file's time goes: a disk that spends more than half of it writing holds the
  // recording back, and with it the program. Said once, on stderr, naming the file.
  const char* path = nullptr;
  int64_t first_write_ns = 0;
  int64_t writing_ns = 0;
  bool said_slow = false;
};

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr int64_t slow_disk_after_ns = 1'000'000'000;  // judged over a second at least

void note_write_time(FileAccess* file, int64_t start, int64_t end) {
  if (file->first_write_ns == 0) file->first_write_ns = start;
  file->writing_ns += end - start;
  const int64_t span = end - file->first_write_ns;
  if (file->said_slow || file->path == nullptr || span < slow_disk_after_ns ||
      file->writing_ns * 2 < span)
    return;
  file->said_slow = true;
  fprintf(stderr,
          "%s: --record: '%s': the disk is not keeping up: writing took %.0f%% of the "
          "%.1f s since the first write\n",
          program_invocation_short_name, file->path,
          100.0 * static_cast<double>(file->writing_ns) / static_cast<double>(span),
          static_cast<double>(span) / 1e9);
}

int write_packet(void* opaque, uint8_t* bytes, int count) {
  auto* file = static_cast<FileAccess*>(opaque);
  const int64_t start = now_ns();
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
  note_write_time(file, start, now_ns());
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

// Writes go out a buffer at a time: on a slow disk, few large writes rather than one a packet.
constexpr int io_buffer_bytes = 1 << 20;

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

// A muxer that reopens its output (the MP4 index's second pass) reads the same descriptor.
int reopen_for_reading(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
                       AVDictionary**) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  auto* reader = new FileAccess{static_cast<FileAccess*>(muxer->opaque)->fd, 0, 0};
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

// What FFmpeg's last failure was, for a message: `what` and the error code, with the last error
// it logged on this thread.
std::string describe(const std::string& what, int code) {
  std::string why = what;
  if (code < 0) why += ": " + av_error_text(code);
  if (last_log[0] != 0) why += std::string(" (") + last_log + ")";
  return why;
}

// One encoder at a format's settings, and the conversions from a frame's palette picture to the
// encoder's picture, step by step.
//
// With a rendered size, the encoder takes RGB pictures of that size instead (rendered_frames.h),
// square pixels, converted in one step.
class Encoder {
 public:
  Encoder(const Format& format, bool live, int threads, int rendered_w = 0, int rendered_h = 0)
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
  // A rendered picture: width x height RGB bytes, rows from the top.
  bool encode_rgb(const uint8_t* rgb, int64_t pts, std::vector<AVPacket*>& out,
                  std::string& why);
  // The end: the packets still held.
  bool flush(std::vector<AVPacket*>& out, std::string& why);
  const AVCodecContext* context() const { return encoder_; }

 private:
  bool drain(std::vector<AVPacket*>& out, std::string& why);
  bool convert_and_send(const uint8_t* const* source, const int* source_stride, int rows,
                        int64_t pts, std::vector<AVPacket*>& out, std::string& why);
  AVFrame* new_frame(int width, int height, AVPixelFormat format);
  SwsContext* new_scaler(int from_width, int from_height, AVPixelFormat from, int to_width,
                         int to_height, AVPixelFormat to, int flags);

  const Format& format_;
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
    why = describe("out of memory", AVERROR(ENOMEM));
    return false;
  }
  encoder_->width = width;
  encoder_->height = height;
  encoder_->pix_fmt = format_.pixels;
  encoder_->time_base = frame_time;
  encoder_->framerate = av_inv_q(frame_time);
  encoder_->sample_aspect_ratio = pixel_aspect;
  encoder_->gop_size = format_.key_interval;
  encoder_->colorspace = format_.matrix;
  encoder_->color_range = format_.range;
  encoder_->color_primaries = format_.primaries;
  encoder_->color_trc = format_.transfer;
  encoder_->thread_count = threads_;
  encoder_->flags |= global_header;

  AVDictionary* options = nullptr;
  for (const Option& o : live_ ? format_.live_options : format_.offline_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  int code = avcodec_open2(encoder_, codec, &options);
  const bool all_taken = av_dict_count(options) == 0;
  av_dict_free(&options);
  if (code < 0) {
    why = describe(std::string("cannot start the ") + codec->name + " encoder", code);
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
    why = describe("out of memory", code);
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
    why = describe("out of memory", code);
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
    why = describe("encoding", code);
    return false;
  }
  return drain(out, why);
}

bool Encoder::flush(std::vector<AVPacket*>& out, std::string& why) {
  const int code = avcodec_send_frame(encoder_, nullptr);
  if (code < 0) {
    why = describe("encoding", code);
    return false;
  }
  return drain(out, why);
}

bool Encoder::drain(std::vector<AVPacket*>& out, std::string& why) {
  for (;;) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
      why = describe("out of memory", AVERROR(ENOMEM));
      return false;
    }
    const int code = avcodec_receive_packet(encoder_, packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
      av_packet_free(&packet);
      return true;
    }
    if (code < 0) {
      av_packet_free(&packet);
      why = describe("encoding", code);
      return false;
    }
    out.push_back(packet);
  }
}

void free_packets(std::vector<AVPacket*>& packets) {
  for (AVPacket*& p : packets) av_packet_free(&p);
  packets.clear();
}

// The container: one stream of the format's codec, written through the caller's descriptor.
class VideoFile {
 public:
  // `square`: a rendered video, square pixels.
  explicit VideoFile(const Format& format, bool square = false)
      : format_(format), square_(square) {}
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // The flags an encoder needs for this container.
  bool open(int fd, const char* path, std::string& why);
  int global_header() const;
  // The stream's parameters are the encoder's; every later encoder must agree with them.
  bool start(const AVCodecContext* encoder, std::string& why);
  bool agrees(const AVCodecContext* encoder) const;
  // Writes the packets, made at the encoder's time base, and frees them.
  bool write(std::vector<AVPacket*>& packets, std::string& why);
  bool finish(std::string& why);
  uint64_t bytes() const { return static_cast<uint64_t>(file_.position); }

 private:
  bool failed(const std::string& what, int code, std::string& why);
  bool mark_display_aspect(std::string& why);

  const Format& format_;
  bool square_;
  std::string path_;
  FileAccess file_;
  AVFormatContext* muxer_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* stream_ = nullptr;
};

VideoFile::~VideoFile() {
  if (muxer_ != nullptr) muxer_->pb = nullptr;
  avformat_free_context(muxer_);
  close_access(io_);
}

bool VideoFile::failed(const std::string& what, int code, std::string& why) {
  // A file that could not take the bytes is the root of any later complaint.
  why = file_.failed_errno != 0 ? strerror(file_.failed_errno) : describe(what, code);
  return false;
}

bool VideoFile::open(int fd, const char* path, std::string& why) {
  file_.fd = fd;
  path_ = path;
  file_.path = path_.c_str();
  const int code = avformat_alloc_output_context2(&muxer_, nullptr, format_.muxer, path);
  if (code < 0) return failed(std::string("no ") + format_.muxer + " muxer", code, why);
  io_ = open_access(&file_, true);
  if (io_ == nullptr) return failed("out of memory", AVERROR(ENOMEM), why);
  muxer_->pb = io_;
  muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Packets collect in the I/O buffer and go out a buffer at a time, not one write each.
  muxer_->flush_packets = 0;
  muxer_->opaque = &file_;
  muxer_->io_open = reopen_for_reading;
  muxer_->io_close2 = close_reopened;
  return true;
}

int VideoFile::global_header() const {
  return (muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0 ? AV_CODEC_FLAG_GLOBAL_HEADER : 0;
}

bool VideoFile::start(const AVCodecContext* encoder, std::string& why) {
  stream_ = avformat_new_stream(muxer_, nullptr);
  if (stream_ == nullptr) return failed("out of memory", AVERROR(ENOMEM), why);
  int code = avcodec_parameters_from_context(stream_->codecpar, encoder);
  if (code < 0) return failed("codec parameters", code, why);
  stream_->time_base = frame_time;
  stream_->avg_frame_rate = encoder->framerate;
  stream_->sample_aspect_ratio = square_ ? AVRational{1, 1} : format_.pixel_aspect;
  AVDictionary* options = nullptr;
  for (const Option& o : format_.muxer_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  code = avformat_write_header(muxer_, &options);
  av_dict_free(&options);
  if (code < 0) return failed("cannot start the file", code, why);
  return true;
}

bool VideoFile::agrees(const AVCodecContext* encoder) const {
  const AVCodecParameters* p = stream_->codecpar;
  return encoder->extradata_size == p->extradata_size &&
         (p->extradata_size == 0 ||
          memcmp(encoder->extradata, p->extradata, static_cast<size_t>(p->extradata_size)) == 0);
}

bool VideoFile::write(std::vector<AVPacket*>& packets, std::string& why) {
  for (AVPacket* packet : packets) {
    av_packet_rescale_ts(packet, frame_time, stream_->time_base);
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

bool VideoFile::finish(std::string& why) {
  const int code = av_write_trailer(muxer_);
  if (code < 0) return failed("finishing the file", code, why);
  avio_flush(io_);
  if (io_->error < 0 || file_.failed_errno != 0) return failed("writing", io_->error, why);
  return mark_display_aspect(why);
}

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

// WebM gives a display size in pixels, which the muxer makes the coded height and the width the
// pixel aspect gives, rounded: 267 x 200 for 5:6 pixels, not quite 4:3. The header is rewritten
// to say 320 x 240, which takes the same bytes and is exact. (Matroska has an aspect unit, and
// the muxer uses it.)
bool VideoFile::mark_display_aspect(std::string& why) {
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

// The colours of a frame as 0x00RRGGBB: the frame's own, or its DAC's widened to 8 bits.
const uint32_t* frame_colours(const FrameView& frame, uint32_t (&colours)[dac_entries]) {
  if (frame.colours != nullptr) return frame.colours;
  for (int i = 0; i < dac_entries; ++i) colours[i] = host_colour(frame.dac + i * 3);
  return colours;
}

// In the window: one encoder at the live settings, on the recorder thread, each packet written
// as it comes.
class LiveRecorder final : public FrameSink {
 public:
  LiveRecorder(const char* path, const Format& format, const RenderedFrames* rendered)
      : path_(path),
        encoder_(format, true, 0, rendered ? rendered->width() : 0,
                 rendered ? rendered->height() : 0),
        file_(format, rendered != nullptr),
        rendered_(rendered) {}
  bool open(int fd, std::string& error);
  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

 private:
  bool fail(const std::string& why, std::string& error);

  std::string path_;
  Encoder encoder_;
  VideoFile file_;
  const RenderedFrames* rendered_;
  std::unique_ptr<FrameRenderer> renderer_;  // made on the thread that takes the frames
  std::vector<uint8_t> rgb_;
  std::vector<AVPacket*> packets_;
  uint64_t first_frame_ = 0;  // 0: no frame yet
  bool failed_ = false;
  bool finished_ = false;
  std::string error_;
};

bool LiveRecorder::fail(const std::string& why, std::string& error) {
  free_packets(packets_);
  error_ = "--record: '" + path_ + "': " + why;
  error = error_;
  failed_ = true;
  return false;
}

bool LiveRecorder::open(int fd, std::string& error) {
  last_log[0] = 0;
  std::string why;
  if (!file_.open(fd, path_.c_str(), why) || !encoder_.open(file_.global_header(), why) ||
      !file_.start(encoder_.context(), why))
    return fail(why, error);
  return true;
}

bool LiveRecorder::take(const FrameView& frame, std::string& error) {
  if (failed_) {
    error = error_;
    return false;
  }
  if (finished_) return true;
  last_log[0] = 0;
  if (first_frame_ == 0) first_frame_ = frame.frame;
  uint32_t colours[dac_entries];
  std::string why;
  const auto pts = static_cast<int64_t>(frame.frame - first_frame_);
  if (rendered_ != nullptr) {
    if (!renderer_) {
      renderer_ = rendered_->make(why);
      if (!renderer_) return fail(why, error);
      rgb_.resize(static_cast<size_t>(rendered_->width()) * rendered_->height() * 3);
    }
    const FrameView view{frame.frame, frame.pixels, frame.dac, frame_colours(frame, colours)};
    if (!renderer_->render(view, rgb_.data(), why) ||
        !encoder_.encode_rgb(rgb_.data(), pts, packets_, why) || !file_.write(packets_, why))
      return fail(why, error);
    return true;
  }
  if (!encoder_.encode(frame.pixels, frame_colours(frame, colours), pts, packets_, why) ||
      !file_.write(packets_, why))
    return fail(why, error);
  return true;
}

bool LiveRecorder::finish(std::string& error) {
  if (failed_) {
    error = error_;
    return false;
  }
  if (finished_) return true;
  if (first_frame_ == 0 && !take(black_frame(1), error)) return false;
  finished_ = true;
  last_log[0] = 0;
  std::string why;
  if (!encoder_.flush(packets_, why) || !file_.write(packets_, why) || !file_.finish(why))
    return fail(why, error);
  return true;
}

// Headless: the run is cut into chunks of consecutive frames, each begun on a key frame, and
// the chunks are encoded at once, each by an encoder of its own with the same settings on a
// thread of its own. Their packets go into the one stream in order: one set of codec
// parameters, time stamps continuing from chunk to chunk. A chunk is as long as the format's
// key frame interval, so the file has the key frames a single encoder would have given it.
//
// Memory is bounded whatever the length of the run: frames wait deflated in a fixed budget of
// bytes, and when it is spent the run waits for an encoder to take one. Every running encoder
// needs its chunk's frames given before the next chunk's first: about half a chunk each on
// average, more than 1000 frames for ten encoders. Deflated, an intro frame takes about 1.3 KB
// and a cycler frame 0.5 KB instead of 65. A finished chunk's packets wait in memory only
// until the chunks before it are written.
class ChunkedRecorder final : public FrameSink {
 public:
  ChunkedRecorder(const char* path, const Format& format, int encoders, size_t budget,
                  const RenderedFrames* rendered);
  ~ChunkedRecorder() override;
  ChunkedRecorder(const ChunkedRecorder&) = delete;
  ChunkedRecorder& operator=(const ChunkedRecorder&) = delete;

  bool open(int fd, std::string& error);
  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

 private:
  struct Picture {
    uint8_t pixels[screen_width * screen_height];
    uint32_t colours[dac_entries];
  };
  // A frame given and not yet encoded, deflated.
  struct Packed {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  struct Chunk {
    int64_t first = 0;           // the time stamp of its first frame, in frames
    std::deque<Packed> waiting;  // frames given and not yet encoded, in order
    int given = 0;               // frames given
    bool complete = false;       // no more will come
    bool started = false;        // an encoder has it
    bool encoded = false;        // every packet is in `packets`
    std::vector<AVPacket*> packets;
  };

  // Deflates the frame's pixels, then its colours: a Picture once inflated. Called from the
  // one thread that gives the frames.
  bool pack(const FrameView& frame, Packed& packed);
  void work();
  // `renderer`: the worker's own, made on its first chunk, for a rendered video.
  void encode_chunk(Chunk& chunk, std::unique_lock<std::mutex>& lock,
                    std::unique_ptr<FrameRenderer>& renderer);
  Encoder new_encoder() const;
  // Writes every encoded chunk whose turn it is. Called with the lock held.
  void write_ready(std::unique_lock<std::mutex>& lock);
  void fail_locked(const std::string& why);
  void stop();

  std::string path_;
  const Format& format_;
  const RenderedFrames* rendered_;
  VideoFile file_;
  int encoders_;
  size_t budget_;         // bytes of frames that may wait
  size_t waiting_ = 0;    // bytes of frames waiting
  z_stream deflater_{};
  bool deflater_ready_ = false;
  std::vector<Bytef> deflated_;
  std::deque<std::unique_ptr<Chunk>> chunks_;  // not yet written, in order
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
  bool writing_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  uint64_t first_frame_ = 0;  // 0: no frame yet
  bool finished_ = false;
};

ChunkedRecorder::ChunkedRecorder(const char* path, const Format& format, int encoders,
                                 size_t budget, const RenderedFrames* rendered)
    : path_(path),
      format_(format),
      rendered_(rendered),
      file_(format, rendered != nullptr),
      encoders_(encoders),
      budget_(budget),
      deflated_(compressBound(sizeof(Picture))) {
  // Runs of one colour are most of every frame: run-length deflate finds them in the same time
  // as the full search, in a third fewer bytes.
  deflater_ready_ = deflateInit2(&deflater_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK;
}

ChunkedRecorder::~ChunkedRecorder() {
  {
    // Unfinished, the file is thrown away: the chunks left need no encoding.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finished_) failed_ = true;
  }
  stop();
  for (auto& chunk : chunks_) free_packets(chunk->packets);
  if (deflater_ready_) deflateEnd(&deflater_);
}

void ChunkedRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& chunk : chunks_) chunk->complete = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ChunkedRecorder::fail_locked(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  error_ = "--record: '" + path_ + "': " + why;
  changed_.notify_all();
}

bool ChunkedRecorder::open(int fd, std::string& error) {
  last_log[0] = 0;
  std::string why;
  // An encoder of the chunks' settings gives the stream its parameters; each chunk's own encoder
  // must give the same.
  Encoder first = new_encoder();
  if (!file_.open(fd, path_.c_str(), why) || !first.open(file_.global_header(), why) ||
      !file_.start(first.context(), why)) {
    error = "--record: '" + path_ + "': " + why;
    return false;
  }
  for (int i = 0; i < encoders_; ++i) workers_.emplace_back([this] { work(); });
  return true;
}

bool ChunkedRecorder::take(const FrameView& frame, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) {
    error = error_;
    return false;
  }
  if (finished_) return true;
  lock.unlock();
  Packed packed;
  if (!pack(frame, packed)) {
    error = "--record: '" + path_ + "': cannot keep a frame (out of memory)";
    return false;
  }
  const size_t size = packed.size;
  lock.lock();
  changed_.wait(lock, [&] { return waiting_ + size <= budget_ || waiting_ == 0 || failed_; });
  if (failed_) {
    error = error_;
    return false;
  }
  waiting_ += size;
  if (first_frame_ == 0) first_frame_ = frame.frame;
  const auto pts = static_cast<int64_t>(frame.frame - first_frame_);
  const int length = format_.key_interval > 1 ? format_.key_interval : key_interval;
  if (chunks_.empty() || chunks_.back()->complete) {
    chunks_.push_back(std::make_unique<Chunk>());
    chunks_.back()->first = pts;
  }
  Chunk& chunk = *chunks_.back();
  chunk.waiting.push_back(std::move(packed));
  chunk.complete = ++chunk.given == length;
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
  deflater_.next_in = reinterpret_cast<const Bytef*>(frame_colours(frame, colours));
  deflater_.avail_in = sizeof Picture::colours;
  ok = ok && deflate(&deflater_, Z_FINISH) == Z_STREAM_END;
  const size_t size = deflated_.size() - deflater_.avail_out;
  ok = deflateReset(&deflater_) == Z_OK && ok;
  if (!ok) return false;
  packed = {std::make_unique<uint8_t[]>(size), size};
  memcpy(packed.bytes.get(), deflated_.data(), size);
  return true;
}

Encoder ChunkedRecorder::new_encoder() const {
  return Encoder(format_, false, format_.chunk_threads, rendered_ ? rendered_->width() : 0,
                 rendered_ ? rendered_->height() : 0);
}

void ChunkedRecorder::work() {
  std::unique_ptr<FrameRenderer> renderer;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Chunk* next = nullptr;
    changed_.wait(lock, [&] {
      for (auto& chunk : chunks_) {
        if (!chunk->started) {
          next = chunk.get();
          return true;
        }
      }
      return stopping_;
    });
    if (next == nullptr) return;
    next->started = true;
    encode_chunk(*next, lock, renderer);
    next->encoded = true;
    write_ready(lock);
    changed_.notify_all();
  }
}

// Called and returns with the lock held; encodes with it released.
void ChunkedRecorder::encode_chunk(Chunk& chunk, std::unique_lock<std::mutex>& lock,
                                   std::unique_ptr<FrameRenderer>& renderer) {
  lock.unlock();
  last_log[0] = 0;
  std::string why;
  Encoder encoder = new_encoder();
  auto picture = std::make_unique<Picture>();
  bool ok = encoder.open(file_.global_header(), why);
  std::vector<uint8_t> rgb;
  if (ok && rendered_ != nullptr) {
    if (!renderer) renderer = rendered_->make(why);
    ok = renderer != nullptr;
    rgb.resize(static_cast<size_t>(rendered_->width()) * rendered_->height() * 3);
  }
  if (ok && !file_.agrees(encoder.context())) {
    why = "a chunk's encoder gave other codec parameters than the stream's";
    ok = false;
  }
  lock.lock();
  int64_t pts = chunk.first;
  for (;;) {
    changed_.wait(lock, [&] { return !chunk.waiting.empty() || chunk.complete; });
    if (chunk.waiting.empty()) break;
    Packed packed = std::move(chunk.waiting.front());
    chunk.waiting.pop_front();
    if (ok && !failed_) {
      lock.unlock();
      uLongf size = sizeof *picture;
      ok = uncompress(reinterpret_cast<Bytef*>(picture.get()), &size, packed.bytes.get(),
                      packed.size) == Z_OK &&
           size == sizeof *picture;
      if (!ok) why = "a kept frame came back damaged";
      if (ok && rendered_ != nullptr) {
        const FrameView view{static_cast<uint64_t>(pts) + 1, picture->pixels, nullptr,
                             picture->colours};
        ok = renderer->render(view, rgb.data(), why) &&
             encoder.encode_rgb(rgb.data(), pts, chunk.packets, why);
      } else if (ok) {
        ok = encoder.encode(picture->pixels, picture->colours, pts, chunk.packets, why);
      }
      lock.lock();
    }
    ++pts;
    waiting_ -= packed.size;
    packed.bytes.reset();
    changed_.notify_all();
  }
  if (ok && !failed_) {
    lock.unlock();
    ok = encoder.flush(chunk.packets, why);
    lock.lock();
  }
  if (!ok) fail_locked(why);
}

void ChunkedRecorder::write_ready(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // the thread writing will come to these chunks too
  writing_ = true;
  while (!chunks_.empty() && chunks_.front()->encoded) {
    std::unique_ptr<Chunk> chunk = std::move(chunks_.front());
    chunks_.pop_front();
    if (failed_) {
      free_packets(chunk->packets);
      continue;
    }
    lock.unlock();
    std::string why;
    const bool ok = file_.write(chunk->packets, why);
    lock.lock();
    if (!ok) fail_locked(why);
  }
  writing_ = false;
}

bool ChunkedRecorder::finish(std::string& error) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_) {
      error = error_;
      return false;
    }
    if (finished_) return true;
  }
  if (first_frame_ == 0 && !take(black_frame(1), error)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  finished_ = true;
  if (!chunks_.empty()) chunks_.back()->complete = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return chunks_.empty() || failed_; });
  lock.unlock();
  stop();
  if (failed_) {
    error = error_;
    return false;
  }
  last_log[0] = 0;
  std::string why;
  if (!file_.finish(why)) {
    lock.lock();
    fail_locked(why);
    error = error_;
    return false;
  }
  return true;
}

// Frames waiting for their encoder, deflated: room for every encoder's chunk many times over,
// and at worst 500 frames that do not deflate at all.
constexpr int picture_budget_mib = 32;
// The frames waiting, and the program, its libraries and what the allocator keeps (peak RSS of
// a run with one encoder, less the encoder).
constexpr int rest_mib = picture_budget_mib + 48;
// A worker's OpenGL context with its framebuffer and read-back picture, for a rendered video.
constexpr int rendered_worker_mib = 40;

// How many chunks are encoded at once: enough encoders to keep every processor this process
// may run on busy, as many as fit in the memory a recording may take beside its frames.
int chunk_encoders(const Format& format, const RenderedFrames* rendered) {
  cpu_set_t set;
  int processors = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = std::max(1, CPU_COUNT(&set));
  // An encoder of two threads keeps about one and a half processors busy.
  const int by_processors = processors * 2 / (format.chunk_threads + 1);
  // A rendered picture's encoder grows with its pixels, from the MP4's 1600 x 1200; each such
  // worker keeps an OpenGL context and its framebuffer besides.
  int encoder_mib = format.chunk_encoder_mib;
  if (rendered != nullptr) {
    const double pixels = static_cast<double>(rendered->width()) * rendered->height();
    encoder_mib = static_cast<int>(format.chunk_encoder_mib *
                                   std::max(1.0, pixels / (1600.0 * 1200.0))) +
                  rendered_worker_mib;
  }
  const int by_memory = (video_memory_mib - rest_mib) / encoder_mib;
  return std::clamp(std::min(by_processors, by_memory), 1, processors);
}

}  // namespace
}  // namespace vpc

extern "C" __attribute__((visibility("default"))) vpc::FrameSink* demos_open_video_recorder(
    int abi, int fd, const char* path, int live, const vpc::RenderedFrames* rendered,
    std::string* error) {
  if (abi != vpc::video_module_abi) {
    *error = std::string("--record: '") + path + "': " + vpc::video_module_file +
             " is from another build of this program";
    return nullptr;
  }
  static const bool quiet = (av_log_set_callback(vpc::keep_errors), true);
  (void)quiet;
  const vpc::Format* format = vpc::format_for(path);
  if (format == nullptr) {
    *error = std::string("--record: '") + path + "': not a video format (" +
             vpc::record_extension_list(true) + ")";
    return nullptr;
  }
  if (live != 0) {
    auto* recorder = new vpc::LiveRecorder(path, *format, rendered);
    if (recorder->open(fd, *error)) return recorder;
    delete recorder;
    return nullptr;
  }
  // Each chunk's encoder allocates its pictures afresh and frees them at the chunk's end. After
  // the first such free glibc raises its mmap threshold and serves later encoders from the
  // heaps of many threads, which keep the pieces: an hour of MKV peaked at 452 MiB against 222
  // for a minute. A fixed threshold gives large blocks back to the system when freed.
  static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  (void)fixed_threshold;
  auto* recorder =
      new vpc::ChunkedRecorder(path, *format, vpc::chunk_encoders(*format, rendered),
                               size_t{vpc::picture_budget_mib} << 20, rendered);
  if (recorder->open(fd, *error)) return recorder;
  delete recorder;
  return nullptr;
}
