// A recorded video's shape and its last picture, for the window's shell tests:
//   last_video_frame VIDEO OUT.ppm
// prints "WIDTHxHEIGHT FRAMES DAMAGED" and writes the last frame as a binary PPM. Exits 1,
// saying why, where the video cannot be read back whole.
#include <stdio.h>

#include "video_decode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s VIDEO OUT.ppm\n", argv[0]);
    return 2;
  }
  const test_support::DecodedVideo all = test_support::decode_video(argv[1], {});
  if (!all.ok || all.times.empty()) {
    fprintf(stderr, "%s: %s\n", argv[1], all.ok ? "no frames" : all.error.c_str());
    return 1;
  }
  const size_t last = all.times.size() - 1;
  const test_support::DecodedVideo video = test_support::decode_video(argv[1], {last});
  const auto picture = video.rgb.find(last);
  if (!video.ok || picture == video.rgb.end() ||
      picture->second.size() != static_cast<size_t>(video.width) * video.height * 3) {
    fprintf(stderr, "%s: the last frame would not decode\n", argv[1]);
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (out == nullptr || fprintf(out, "P6\n%d %d\n255\n", video.width, video.height) < 0 ||
      fwrite(picture->second.data(), 1, picture->second.size(), out) != picture->second.size() ||
      fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  printf("%dx%d %zu %d\n", video.width, video.height, all.times.size(), all.damaged_frames);
  return 0;
}
