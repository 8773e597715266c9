// --rendered headless: screenshots and videos of the picture as --look draws it, drawn
// off-screen (EGL, Mesa's surfaceless platform), agreeing with each other; and a run that cannot
// draw them fails before it writes anything.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "video_decode.h"

namespace {

const std::vector<size_t> compared = {29, 59};  // frames 30 and 60

struct Size {
  const char* option;
  const char* look;
  int w, h;
};

TEST(RenderedCapture, ScreenshotAndVideosShowTheSamePicture) {
  const Size sizes[] = {{"--rendered", "crt", 1600, 1200},
                        {"--rendered=1440x1080", "crt", 1440, 1080},
                        {"--rendered=640x480", "sharp", 640, 480}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(s.option) + " --look " + s.look);
    const std::string dir = test_support::temp_dir();
    std::vector<std::string> args{"--headless", "--frames",       "60",       "--look",
                                  s.look,       s.option,         "--record", dir + "/run.mp4",
                                  "--record",   dir + "/run.webm"};
    for (size_t i : compared) {
      args.push_back("--screenshot");
      args.push_back(std::to_string(i + 1) + ":" + dir + "/" + std::to_string(i + 1) + ".png");
    }
    const auto r = test_support::run(INTRO_PATH, args, 240);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto mp4 = test_support::decode_video(dir + "/run.mp4", compared);
    const auto webm = test_support::decode_video(dir + "/run.webm", compared);
    ASSERT_TRUE(mp4.ok) << mp4.error;
    ASSERT_TRUE(webm.ok) << webm.error;
    for (const auto* video : {&mp4, &webm}) {
      EXPECT_EQ(video->width, s.w);
      EXPECT_EQ(video->height, s.h);
      EXPECT_NEAR(video->display_aspect, 4.0 / 3.0, 0.01);
      EXPECT_EQ(video->times.size(), 60u);
    }
    for (size_t i : compared) {
      const auto png = test_support::read_png(dir + "/" + std::to_string(i + 1) + ".png");
      ASSERT_TRUE(png.ok);
      ASSERT_EQ(png.width, s.w);
      ASSERT_EQ(png.height, s.h);
      ASSERT_EQ(png.pixels.size(), mp4.rgb.at(i).size());
      const double db = test_support::psnr(png.pixels, mp4.rgb.at(i));
      EXPECT_GE(db, 40.0) << "frame " << i + 1;
      // Lossless VP9: the screenshot's own pixels.
      EXPECT_TRUE(png.pixels == webm.rgb.at(i)) << "frame " << i + 1;
      printf("%s --look %s, frame %zu: MP4 against the screenshot %.1f dB\n", s.option, s.look,
             i + 1, db);
    }
  }
}

// Where no off-screen context can be made: one line, exit status 1, and no file at all.
TEST(RenderedCapture, NoContextIsOneLineAndNoFile) {
  const std::string dir = test_support::temp_dir();
  setenv("EGL_PLATFORM", "nowhere", 1);
  const auto r = test_support::run(
      INTRO_PATH, {"--headless", "--frames", "30", "--look", "crt", "--rendered", "--screenshot",
                   "30:" + dir + "/shot.png", "--record", dir + "/run.mp4"});
  unsetenv("EGL_PLATFORM");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("--rendered"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A screenshot's renderer is made and used on the recorder thread and ended after it has gone:
// its context must be free to be made current again there, so that it is freed, not left.
TEST(RenderedCapture, TheRenderersContextIsFreedWhereverItEnds) {
  const std::string dir = test_support::temp_dir();
  setenv("EGL_LOG_LEVEL", "debug", 1);
  const auto r = test_support::run(
      INTRO_PATH, {"--headless", "--frames", "3", "--look", "crt", "--rendered", "--screenshot",
                   "2:" + dir + "/shot.png"});
  unsetenv("EGL_LOG_LEVEL");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("EGL_BAD"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/shot.png"));
}

}  // namespace
