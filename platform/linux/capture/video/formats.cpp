#include "formats.h"

#include <numeric>

#include "virtual_pc.h"

namespace vpc {
namespace {

// About five seconds between key frames: players seek quickly, files stay small.
constexpr int five_seconds = 350;

const VideoFormat formats[] = {
    // Inter-frame lossless VP9: the smallest exact file, and plays in browsers. Only its
    // thorough search finds the cycler's palette rotation as motion (a tenth of the size the
    // real-time search gives).
    {.format = RecordFormat::webm,
     .muxer = "webm",
     .encoder = "libvpx-vp9",
     .pixels = AV_PIX_FMT_GBRP,
     .pixel_aspect = {5, 6},
     .matrix = AVCOL_SPC_RGB,
     .range = AVCOL_RANGE_JPEG,
     .primaries = AVCOL_PRI_BT709,
     .transfer = AVCOL_TRC_IEC61966_2_1,
     .key_interval = five_seconds,
     .chunk_frames = five_seconds,
     .chunk_threads = 2,
     .chunk_encoder_mib = 52,
     .offline_options = {{"lossless", "1"}, {"deadline", "good"}, {"cpu-used", "2"}, {"row-mt", "1"}},
     .live_options = {{"lossless", "1"}, {"deadline", "realtime"}, {"cpu-used", "5"}},
     .muxer_options = {}},
    // FFV1, every frame on its own: exact, quick to encode, and cut anywhere in an editor. Its
    // chunks are as long as the others', though any frame could begin one.
    {.format = RecordFormat::mkv,
     .muxer = "matroska",
     .encoder = "ffv1",
     .pixels = AV_PIX_FMT_BGR0,
     .pixel_aspect = {5, 6},
     .matrix = AVCOL_SPC_RGB,
     .range = AVCOL_RANGE_JPEG,
     .primaries = AVCOL_PRI_BT709,
     .transfer = AVCOL_TRC_IEC61966_2_1,
     .key_interval = 1,
     .chunk_frames = five_seconds,
     .chunk_threads = 1,
     .chunk_encoder_mib = 8,
     .offline_options = {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     .live_options = {{"level", "3"}, {"coder", "range_def"}, {"context", "1"}, {"slicecrc", "1"}},
     .muxer_options = {}},
    // What sites, editors and phones take: square pixels at a size no site smears. Live, the
    // fastest preset keeps its arithmetic coder, which halves the cycler's bytes for a fifth
    // of the speed. Headless, a lookahead of 3 frames and one B-frame keep an encoder small at
    // 1600 x 1200 for the same bytes; without the deblocking filter, which softens the edges
    // of blocks that should stay hard, the files are smaller at the same PSNR.
    {.format = RecordFormat::mp4,
     .muxer = "mp4",
     .encoder = "libx264",
     .pixels = AV_PIX_FMT_YUV420P,
     .enlarge_x = 5,
     .enlarge_y = 6,
     .pixel_aspect = {1, 1},
     .matrix = AVCOL_SPC_BT709,
     .range = AVCOL_RANGE_MPEG,
     .primaries = AVCOL_PRI_BT709,
     .transfer = AVCOL_TRC_BT709,
     .key_interval = five_seconds,
     .chunk_frames = five_seconds,
     .chunk_threads = 1,
     .chunk_encoder_mib = 80,
     .offline_options = {{"crf", "18"},
                         {"preset", "veryfast"},
                         {"x264-params", "rc-lookahead=3:bframes=1:no-deblock=1"}},
     .live_options = {{"crf", "18"}, {"preset", "ultrafast"}, {"x264-params", "cabac=1"}},
     .muxer_options = {{"movflags", "+faststart"}}},
};

}  // namespace

const VideoFormat* video_format_for(const char* path) {
  const RecordExtension* named = record_extension_of(path);
  for (const VideoFormat& f : formats)
    if (named != nullptr && f.format == named->format) return &f;
  return nullptr;
}

AVRational frame_time() {
  constexpr uint64_t gcd = std::gcd(dots_per_frame, dot_clock_hz);
  return {static_cast<int>(dots_per_frame / gcd), static_cast<int>(dot_clock_hz / gcd)};
}

}  // namespace vpc
