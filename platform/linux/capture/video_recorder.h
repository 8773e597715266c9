// Recording a run as video through FFmpeg's libraries, built as a module of its own that the
// host loads only when a video is asked for (video_loader.h): a run without one never maps
// the codec libraries.
//
// | extension | codec and picture                                                   |
// |-----------|---------------------------------------------------------------------|
// | .webm     | VP9 lossless, planar RGB (no chroma subsampling), 320 x 200, 5:6    |
// | .mkv      | FFV1, RGB, every frame a key frame (for editing), 320 x 200, 5:6    |
// | .mp4      | H.264 yuv420p, CRF 18, pixels as 5 x 6 blocks: 1600 x 1200, 1:1     |
//
// (5:6 is the pixel aspect the file declares, so that players show 4:3; an MP4's index goes
// before its data, so that a browser plays it while it loads.)
//
// Every frame the run shows is a frame of the video, at the retrace clock's own rate: frame k
// of the run starts k - 1 frame times in, the time base being one frame (virtual_pc.h).
// The lossless formats decode to the DAC's colours exactly, widened from 6 to 8 bits as the
// frame view gives them.
#pragma once

#include <string>

#include "frame_sink.h"
#include "rendered_frames.h"

namespace vpc {

// Bumped whenever the factory or FrameSink changes shape, so that a module left over from
// another build is refused rather than called.
constexpr int video_module_abi = 5;
constexpr const char video_module_file[] = "demos_video.so";
constexpr const char video_module_entry[] = "demos_open_video_recorder";

// The most memory the headless video recordings of a run take together, whatever the length
// of the run and however many recordings: the run waits for the encoders rather than hold more
// frames. Less on a machine of less than 8 GiB: an eighth of its memory.
constexpr int video_memory_mib = 1024;

// The module's one export. Writes to `fd` (seekable, open for reading and writing, at
// offset 0), which stays the caller's to close and rename; `path` chooses the format and
// names the file in messages. With `live` non-zero the encoders keep up with real time with
// room to spare, for a run in the window; otherwise they take the time for smaller files, for
// a headless run. With `rendered` non-null the video is of the picture as the look draws it, at
// its size with square pixels, each thread that encodes drawing with a renderer of its own.
// Returns null with `*error` set on failure; the recorder's messages do not name the file (the
// host does).
using OpenVideoRecorderFn = FrameSink* (*)(int abi, int fd, const char* path, int live,
                                          const RenderedFrames* rendered, std::string* error);

}  // namespace vpc

extern "C" vpc::FrameSink* demos_open_video_recorder(int abi, int fd, const char* path, int live,
                                                    const vpc::RenderedFrames* rendered,
                                                    std::string* error);
