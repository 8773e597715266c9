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
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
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
     {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     {}},
    // What sites, editors and phones take: square pixels at a size no site smears. Live, the
    // fastest preset keeps its arithmetic coder, which halves the cycler's bytes for a fifth
    // of the speed.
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
     {{"crf", "18"}, {"preset", "veryfast"}},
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
};

int write_packet(void* opaque, uint8_t* bytes, int count) {
  auto* file = static_cast<FileAccess*>(opaque);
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

constexpr int io_buffer_bytes = 1 << 16;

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

class VideoRecorder final : public FrameSink {
 public:
  VideoRecorder(int fd, const char* path, const Format& format, bool live)
      : path_(path), format_(format), live_(live) {
    file_.fd = fd;
  }
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  bool open(std::string& error);
  bool take(const FrameView& frame, std::string& error) override;
  bool finish(std::string& error) override;

 private:
  bool encode(const AVFrame* picture, std::string& error);
  AVFrame* new_frame(int width, int height, AVPixelFormat format);
  SwsContext* new_scaler(int from_width, int from_height, AVPixelFormat from, int to_width,
                         int to_height, AVPixelFormat to, int flags);
  bool fail(const std::string& what, int code, std::string& error);

  std::string path_;
  const Format& format_;
  bool live_ = false;
  FileAccess file_;
  AVFormatContext* muxer_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  // From the frame's palette picture to the encoder's, step by step, ending in picture_.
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
  AVPacket* packet_ = nullptr;
  uint64_t first_frame_ = 0;  // 0: no frame yet
  bool failed_ = false;
  bool finished_ = false;
  std::string error_;
};

VideoRecorder::~VideoRecorder() {
  if (muxer_ != nullptr) muxer_->pb = nullptr;
  avformat_free_context(muxer_);
  close_access(io_);
  avcodec_free_context(&encoder_);
  for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
  for (AVFrame*& frame : frames_) av_frame_free(&frame);
  av_frame_free(&picture_);
  av_packet_free(&packet_);
}

bool VideoRecorder::fail(const std::string& what, int code, std::string& error) {
  std::string why = what;
  if (file_.failed_errno != 0) {
    // The root of any later complaint: the file could not take the bytes.
    why = strerror(file_.failed_errno);
  } else {
    if (code < 0) why += ": " + av_error_text(code);
    if (last_log[0] != 0) why += std::string(" (") + last_log + ")";
  }
  error_ = "--record: '" + path_ + "': " + why;
  error = error_;
  failed_ = true;
  return false;
}

bool VideoRecorder::open(std::string& error) {
  last_log[0] = 0;
  const int width = screen_width * format_.enlarge_x;
  const int height = screen_height * format_.enlarge_y;
  const AVCodec* codec = avcodec_find_encoder_by_name(format_.encoder);
  if (codec == nullptr)
    return fail(std::string("this FFmpeg has no ") + format_.encoder + " encoder", 0, error);

  int code = avformat_alloc_output_context2(&muxer_, nullptr, format_.muxer, path_.c_str());
  if (code < 0) return fail(std::string("no ") + format_.muxer + " muxer", code, error);
  io_ = open_access(&file_, true);
  if (io_ == nullptr) return fail("out of memory", AVERROR(ENOMEM), error);
  muxer_->pb = io_;
  muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
  muxer_->opaque = &file_;
  muxer_->io_open = reopen_for_reading;
  muxer_->io_close2 = close_reopened;

  encoder_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (encoder_ == nullptr || picture_ == nullptr || packet_ == nullptr)
    return fail("out of memory", AVERROR(ENOMEM), error);
  encoder_->width = width;
  encoder_->height = height;
  encoder_->pix_fmt = format_.pixels;
  encoder_->time_base = frame_time;
  encoder_->framerate = av_inv_q(frame_time);
  encoder_->sample_aspect_ratio = format_.pixel_aspect;
  encoder_->gop_size = format_.key_interval;
  encoder_->colorspace = format_.matrix;
  encoder_->color_range = format_.range;
  encoder_->color_primaries = format_.primaries;
  encoder_->color_trc = format_.transfer;
  encoder_->thread_count = 0;  // as many as the machine has
  if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  for (const Option& o : live_ ? format_.live_options : format_.offline_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  code = avcodec_open2(encoder_, codec, &options);
  const bool all_taken = av_dict_count(options) == 0;
  av_dict_free(&options);
  if (code < 0)
    return fail(std::string("cannot start the ") + codec->name + " encoder", code, error);
  if (!all_taken) return fail(std::string(codec->name) + " refused an option", 0, error);

  stream_ = avformat_new_stream(muxer_, nullptr);
  if (stream_ == nullptr) return fail("out of memory", AVERROR(ENOMEM), error);
  code = avcodec_parameters_from_context(stream_->codecpar, encoder_);
  if (code < 0) return fail("codec parameters", code, error);
  stream_->time_base = frame_time;
  stream_->avg_frame_rate = encoder_->framerate;
  stream_->sample_aspect_ratio = format_.pixel_aspect;

  for (const Option& o : format_.muxer_options)
    if (o.name != nullptr) av_dict_set(&options, o.name, o.value, 0);
  code = avformat_write_header(muxer_, &options);
  av_dict_free(&options);
  if (code < 0) return fail("cannot start the file", code, error);

  // The palette to packed RGB first: converting to planar RGB straight from the palette picture
  // comes out one step off on some greys.
  const bool enlarged = width != screen_width || height != screen_height;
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
  conversions_ = {{to_rgb, nullptr, rgb, -1, 0}, {to_screen, rgb, screen, -1, 0}};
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
  for (const Conversion& c : conversions_)
    if (c.scaler == nullptr || c.output == nullptr)
      return fail("no conversion to " + std::string(av_get_pix_fmt_name(format_.pixels)), 0, error);
  picture_->format = format_.pixels;
  picture_->width = width;
  picture_->height = height;
  picture_->sample_aspect_ratio = format_.pixel_aspect;
  picture_->colorspace = format_.matrix;
  picture_->color_range = format_.range;
  picture_->color_primaries = format_.primaries;
  picture_->color_trc = format_.transfer;
  if ((code = av_frame_get_buffer(picture_, 0)) < 0) return fail("out of memory", code, error);
  return true;
}

AVFrame* VideoRecorder::new_frame(int width, int height, AVPixelFormat format) {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frames_.push_back(frame);
  frame->format = format;
  frame->width = width;
  frame->height = height;
  return av_frame_get_buffer(frame, 0) == 0 ? frame : nullptr;
}

SwsContext* VideoRecorder::new_scaler(int from_width, int from_height, AVPixelFormat from,
                                      int to_width, int to_height, AVPixelFormat to, int flags) {
  SwsContext* scaler = sws_getContext(from_width, from_height, from, to_width, to_height, to, flags,
                                      nullptr, nullptr, nullptr);
  if (scaler != nullptr) scalers_.push_back(scaler);
  return scaler;
}

bool VideoRecorder::take(const FrameView& frame, std::string& error) {
  if (failed_) {
    error = error_;
    return false;
  }
  if (finished_) return true;
  last_log[0] = 0;
  if (first_frame_ == 0) first_frame_ = frame.frame;
  uint32_t colours[dac_entries];
  const uint32_t* palette = frame.colours;
  if (palette == nullptr) {
    for (int i = 0; i < dac_entries; ++i) colours[i] = host_colour(frame.dac + i * 3);
    palette = colours;
  }
  const uint8_t* source[4] = {frame.pixels, reinterpret_cast<const uint8_t*>(palette), nullptr,
                              nullptr};
  const int source_stride[4] = {screen_width, 0, 0, 0};
  int code = av_frame_make_writable(picture_);
  if (code < 0) return fail("out of memory", code, error);
  for (const Conversion& c : conversions_) {
    const uint8_t* const* in = c.input != nullptr ? c.input->data : source;
    const int* in_stride = c.input != nullptr ? c.input->linesize : source_stride;
    const int rows = c.input != nullptr ? c.input->height : screen_height;
    if (c.plane < 0) {
      sws_scale(c.scaler, in, in_stride, 0, rows, c.output->data, c.output->linesize);
    } else {
      const uint8_t* plane_in[4] = {in[c.plane]};
      const int plane_in_stride[4] = {in_stride[c.plane]};
      uint8_t* plane_out[4] = {c.output->data[c.to_plane]};
      const int plane_out_stride[4] = {c.output->linesize[c.to_plane]};
      sws_scale(c.scaler, plane_in, plane_in_stride, 0, rows, plane_out, plane_out_stride);
    }
  }
  picture_->pts = static_cast<int64_t>(frame.frame - first_frame_);
  return encode(picture_, error);
}

// Sends a picture (null: the end) and writes out whatever the encoder has ready.
bool VideoRecorder::encode(const AVFrame* picture, std::string& error) {
  int code = avcodec_send_frame(encoder_, picture);
  if (code < 0) return fail("encoding", code, error);
  for (;;) {
    code = avcodec_receive_packet(encoder_, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) break;
    if (code < 0) return fail("encoding", code, error);
    av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    code = av_interleaved_write_frame(muxer_, packet_);
    if (code < 0) return fail("writing", code, error);
  }
  if (file_.failed_errno != 0) return fail("writing", 0, error);
  return true;
}

bool VideoRecorder::finish(std::string& error) {
  if (failed_) {
    error = error_;
    return false;
  }
  if (finished_) return true;
  finished_ = true;
  last_log[0] = 0;
  if (first_frame_ == 0) {
    // The run ended before its first frame: the video shows the blank screen it left.
    finished_ = false;
    if (!take(black_frame(1), error)) return false;
    finished_ = true;
  }
  if (!encode(nullptr, error)) return false;
  const int code = av_write_trailer(muxer_);
  if (code < 0) return fail("finishing the file", code, error);
  avio_flush(io_);
  if (io_->error < 0 || file_.failed_errno != 0) return fail("writing", io_->error, error);
  return true;
}

}  // namespace
}  // namespace vpc

extern "C" __attribute__((visibility("default"))) vpc::FrameSink* demos_open_video_recorder(
    int abi, int fd, const char* path, int live, std::string* error) {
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
  auto* recorder = new vpc::VideoRecorder(fd, path, *format, live != 0);
  if (!recorder->open(*error)) {
    delete recorder;
    return nullptr;
  }
  return recorder;
}
