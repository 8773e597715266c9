// Videos recorded from the command line: one run records every format at once, and each file
// is decoded back and laid beside --screenshot of the same frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "video_decode.h"

namespace {

constexpr double frame_seconds = 800.0 * 449 / 25'175'000;
constexpr int frames = 30;
const std::vector<size_t> compared = {0, 14, 29};  // frames 1, 15 and 30

struct Format {
  const char* extension;
  int width, height;
  bool lossless;
};
const Format formats[] = {
    {"webm", 320, 200, true}, {"mkv", 320, 200, true}, {"mp4", 1600, 1200, false}};

// The screenshot's picture in 8-bit R, G, B, each pixel repeated kx times across and ky down.
std::vector<uint8_t> expected_rgb(const test_support::PngImage& png, int kx, int ky) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(png.width * kx * png.height * ky * 3));
  for (int y = 0; y < png.height * ky; ++y)
    for (int x = 0; x < png.width * kx; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back(png.palette[png.at(x / kx, y / ky) * 3 + c]);
  return rgb;
}

TEST(RecordedVideo, EveryFormatHoldsEveryFrameAtItsTimeInItsColours) {
  const std::string dir = test_support::temp_dir();
  std::vector<std::string> args{"--headless", "--frames", std::to_string(frames), "--keys",
                                "10:space"};
  for (const Format& f : formats) {
    args.push_back("--record");
    args.push_back(dir + "/run." + f.extension);
  }
  for (size_t i : compared) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(i + 1) + ":" + dir + "/" + std::to_string(i + 1) + ".png");
  }
  const auto r = test_support::run(CYCLER_PATH, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  for (const Format& f : formats) {
    SCOPED_TRACE(f.extension);
    const auto video = test_support::decode_video(dir + "/run." + f.extension, compared);
    ASSERT_TRUE(video.ok) << video.error;
    EXPECT_EQ(video.width, f.width);
    EXPECT_EQ(video.height, f.height);
    EXPECT_NEAR(video.display_aspect, 4.0 / 3.0, 0.01);
    ASSERT_EQ(video.times.size(), static_cast<size_t>(frames));
    for (size_t k = 0; k < video.times.size(); ++k)
      EXPECT_NEAR(video.times[k], static_cast<double>(k) * frame_seconds, video.time_unit) << k;
    for (size_t i : compared) {
      const auto png = test_support::read_png(dir + "/" + std::to_string(i + 1) + ".png");
      ASSERT_TRUE(png.ok);
      const auto want = expected_rgb(png, f.width / 320, f.height / 200);
      ASSERT_EQ(video.rgb.at(i).size(), want.size());
      if (f.lossless) {
        EXPECT_TRUE(video.rgb.at(i) == want) << "frame " << i + 1;
      } else {
        EXPECT_GE(test_support::psnr(video.rgb.at(i), want), 40.0) << "frame " << i + 1;
      }
    }
  }
  EXPECT_EQ(test_support::mp4_boxes(dir + "/run.mp4")[1], "moov");  // faststart
}

// A video that cannot be written to the end fails the run and leaves nothing behind.
TEST(RecordedVideo, AFailedWriteIsAnErrorAndLeavesNoFile) {
  for (const Format& f : formats) {
    SCOPED_TRACE(f.extension);
    const std::string dir = test_support::temp_dir();
    const std::string video = dir + "/run." + f.extension;
    // At most 20 blocks of file: the recording runs out of room within a few frames.
    const std::string command = "ulimit -f 20; trap '' XFSZ; exec '" + std::string(INTRO_PATH) +
                                "' --headless --frames 100 --record '" + video + "'";
    const auto r = test_support::run("/bin/sh", {"-c", command});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--record: '" + video + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

// When several recordings fail (here their folder is removed during the run) each is named.
TEST(RecordedVideo, EveryRecordingThatFailsIsReported) {
  const std::string dir = test_support::temp_dir() + "/gone";
  std::vector<std::string> files = {dir + "/run.gif"};
  for (const Format& f : formats) files.push_back(dir + "/run." + f.extension);
  std::string command =
      "mkdir '" + dir + "' && '" + std::string(INTRO_PATH) + "' --headless --frames 4000000000";
  for (const std::string& f : files) command += " --record '" + f + "'";
  // Once every temporary is there, the folder goes, then the run is ended.
  command += " & until [ \"$(ls '" + dir + "' | wc -l)\" -ge " + std::to_string(files.size()) +
             " ]; do sleep 0.05; done; sleep 0.2; rm -rf '" + dir + "'; kill -TERM $!; wait $!";
  const auto r = test_support::run("/bin/sh", {"-c", command});
  EXPECT_EQ(r.exit_code, 128 + 15) << r.err;
  for (const std::string& f : files)
    EXPECT_NE(r.err.find("'" + f + "'"), std::string::npos) << r.err;
}

}  // namespace
