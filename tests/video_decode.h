// Reading recorded videos back with FFmpeg's libraries: what the container says, each frame's
// time stamp, and chosen frames' pictures as 8-bit R, G, B.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace test_support {

struct DecodedVideo {
  bool ok = false;
  std::string error;         // why not ok
  std::string codec;         // "vp9", "ffv1", "h264"
  std::string pixel_format;  // as decoded: "gbrp", "bgr0", "yuv420p"
  int width = 0;
  int height = 0;
  double display_aspect = 0;  // width x pixel aspect / height
  double duration = 0;        // seconds, as the container gives it
  double time_unit = 0;       // the container's time base in seconds: stamps are rounded to it
  std::vector<double> times;  // each frame's time stamp in seconds, in display order
  std::vector<uint8_t> extradata;  // the codec parameters the container holds
  std::vector<size_t> key_packets;  // which packets, counted from 0, are key frames
  // H.264: parameter sets (SPS, PPS) carried in packets rather than in `extradata`
  int packet_parameter_sets = 0;
  int damaged_frames = 0;  // frames the decoder flagged as corrupt or decoded with errors
  // The frames asked for (counted from 0), R, G, B row after row, converted with the colour
  // matrix and range the stream declares.
  std::map<size_t, std::vector<uint8_t>> rgb;
};

DecodedVideo decode_video(const std::string& path, const std::vector<size_t>& frames_wanted);

// The types of an MP4 file's top-level boxes, in file order ("ftyp", "moov", "mdat", ...).
std::vector<std::string> mp4_boxes(const std::string& path);

// Peak signal-to-noise ratio of two 8-bit pictures of the same size, in dB (infinite when equal).
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace test_support
