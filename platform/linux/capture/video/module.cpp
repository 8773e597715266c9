// The module's one export: the recorder for a path's format, live or chunked.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "chunked_recorder.h"
#include "encoder_pool.h"
#include "ffmpeg_chunks.h"
#include "ffmpeg_errors.h"
#include "formats.h"
#include "host_clock.h"
#include "live_recorder.h"
#include "video_recorder.h"

namespace vpc {
namespace {

// How many chunks of one recording are encoded at once at most: enough to keep every
// processor busy. The pool decides how many run, with the other recordings'.
int chunk_encoders(const VideoFormat& format) {
  const int processors = usable_processors();
  // An encoder of two threads keeps about one and a half processors busy.
  return std::clamp(processors * 2 / (format.chunk_threads + 1), 1, processors);
}

// A worker's OpenGL context with its framebuffer and read-back picture, for a rendered video.
constexpr int rendered_worker_mib = 40;

// The memory one encoder of the recording takes. A rendered picture's encoder grows with its
// pixels, from the MP4's 1600 x 1200; each such worker keeps an OpenGL context and its
// framebuffer besides.
int64_t encoder_mib(const VideoFormat& format, const RenderedFrames* rendered) {
  if (rendered == nullptr) return format.chunk_encoder_mib;
  const double pixels = static_cast<double>(rendered->width()) * rendered->height();
  return static_cast<int64_t>(format.chunk_encoder_mib *
                              std::max(1.0, pixels / (1600.0 * 1200.0))) +
         rendered_worker_mib;
}

// DEMOS_VIDEO_FIGURES, meant for tests: what waited at the most, said on stderr at the end.
void say_figures(const char* path, const ChunkedRecorder::Figures& f) {
  fprintf(stderr,
          "%s: figures: %lld bytes and %d frames waiting at most, %d encoders, %d chunks, "
          "%.1f frames/s an encoder, hurried with %d frames waiting of %d\n",
          path, static_cast<long long>(f.most_waiting_bytes), f.most_waiting_frames,
          f.most_encoders, f.chunks, f.rate, f.hurried_waiting, f.hurried_lead);
}

class FiguredRecorder final : public FrameSink {
 public:
  FiguredRecorder(std::unique_ptr<ChunkedRecorder> inner, const char* path)
      : inner_(std::move(inner)), path_(path) {}
  bool wants(uint64_t frame) const override { return inner_->wants(frame); }
  bool take(const FrameView& frame, std::string& error) override {
    return inner_->take(frame, error);
  }
  bool finish(std::string& error) override {
    const bool ok = inner_->finish(error);
    if (ok) say_figures(path_.c_str(), inner_->figures());
    return ok;
  }
  uint64_t frames_done(uint64_t taken) const override { return inner_->frames_done(taken); }
  void hurry() override { inner_->hurry(); }

 private:
  std::unique_ptr<ChunkedRecorder> inner_;
  std::string path_;
};

}  // namespace
}  // namespace vpc

extern "C" __attribute__((visibility("default"))) vpc::FrameSink* demos_open_video_recorder(
    int abi, int fd, const char* path, int live, const vpc::RenderedFrames* rendered,
    std::string* error) {
  using namespace vpc;
  if (abi != video_module_abi) {
    *error = std::string(video_module_file) + " is from another build of this program";
    return nullptr;
  }
  keep_ffmpeg_errors();
  const VideoFormat* format = video_format_for(path);
  if (format == nullptr) {
    *error = "not a video format (" + record_extension_list(true) + ")";
    return nullptr;
  }
  if (live != 0) {
    auto recorder = std::make_unique<LiveRecorder>(*format, rendered);
    if (!recorder->open(fd, path, *error)) return nullptr;
    return recorder.release();
  }
  // Each chunk's encoder allocates its pictures afresh and frees them at the chunk's end. After
  // the first such free glibc raises its mmap threshold and serves later encoders from the
  // heaps of many threads, which keep the pieces. A fixed threshold gives large blocks back to
  // the system when freed.
  static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  (void)fixed_threshold;
  std::unique_ptr<ChunkStream> stream = open_chunk_stream(*format, fd, path, rendered, *error);
  if (!stream) return nullptr;
  ChunkSettings settings;
  settings.chunk_frames = format->chunk_frames;
  settings.encoders = chunk_encoders(*format);
  settings.cost = {encoder_mib(*format, rendered), format->chunk_threads + 1};
  settings.pool = &EncoderPool::shared();
  settings.now_ns = monotonic_ns;
  auto recorder = std::make_unique<ChunkedRecorder>(std::move(stream), settings);
  if (getenv("DEMOS_VIDEO_FIGURES") != nullptr)
    return new FiguredRecorder(std::move(recorder), path);
  return recorder.release();
}
