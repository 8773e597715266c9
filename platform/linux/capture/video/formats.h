// The video formats, one row each: codec, picture, colour description, chunk length and the
// encoder's settings for a headless run and for a run in the window.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "record_formats.h"

namespace vpc {

struct CodecOption {
  const char* name;
  const char* value;
};

struct VideoFormat {
  RecordFormat format;
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
  int enlarge_x = 1, enlarge_y = 1;  // each screen pixel becomes a block this size
  AVRational pixel_aspect;
  AVColorSpace matrix;
  AVColorRange range;
  AVColorPrimaries primaries;
  AVColorTransferCharacteristic transfer;
  int key_interval;  // frames from one key frame to the next
  // Headless, the run is encoded in chunks of this many frames, each begun on a key frame.
  int chunk_frames;
  // Headless, each chunk's encoder runs this many threads (libvpx's choices depend on it: with
  // one, the intro's file is a third larger and the cycler's nearly four times), and takes
  // about this much memory (docs/capture.md gives the measurements).
  int chunk_threads;
  int chunk_encoder_mib;
  // Encoder settings for a run as fast as the machine goes, and for one in real time, where
  // the encoder has to keep up with 70 frames a second, with room to spare.
  CodecOption offline_options[5];
  CodecOption live_options[5];
  CodecOption muxer_options[1];
};

// The row for the format `path`'s extension names, or null.
const VideoFormat* video_format_for(const char* path);

// One frame of the machine's retrace clock, in lowest terms: the streams' time base.
AVRational frame_time();

}  // namespace vpc
