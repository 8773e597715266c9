// Videos recorded from the command line: one run records every format at once, and each file
// is decoded back and laid beside --screenshot of the same frames.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"
#include "video_decode.h"
#include "video_recorder.h"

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

// Every format recorded into DIR/run.EXT, and a screenshot DIR/N.png of each frame N + 1 of
// `shots` to lay beside the videos.
void record_every_format_and_shoot(std::vector<std::string>& args, const std::string& dir,
                                   const std::vector<size_t>& shots) {
  for (const Format& f : formats) {
    args.push_back("--record");
    args.push_back(dir + "/run." + f.extension);
  }
  for (size_t i : shots) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(i + 1) + ":" + dir + "/" + std::to_string(i + 1) + ".png");
  }
}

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
  std::vector<std::string> args{"--headless",           "--no-aspect", "--frames",
                                std::to_string(frames), "--keys",      "10:space"};
  record_every_format_and_shoot(args, dir, compared);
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

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same command gives the same files, byte for byte, in every format: nothing in a file
// depends on the time, the run or the order in which the chunks' encoders finished.
TEST(RecordedVideo, TheSameCommandWritesTheSameBytes) {
  // Two chunks of each video (frames 1-350 and 351-380), encoded at once.
  const char* extensions[] = {"gif", "webm", "mkv", "mp4"};
  std::string dirs[2];
  for (std::string& dir : dirs) {
    dir = test_support::temp_dir();
    std::vector<std::string> args{"--headless", "--frames", "380", "--keys", "100:space"};
    for (const char* e : extensions) args.insert(args.end(), {"--record", dir + "/run." + e});
    const auto r = test_support::run(CYCLER_PATH, args, 240);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  for (const char* e : extensions) {
    SCOPED_TRACE(e);
    const std::string a = file_bytes(dirs[0] + "/run." + e), b = file_bytes(dirs[1] + "/run." + e);
    ASSERT_GT(a.size(), 0u);
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0, first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) first = std::min(first, i), ++differ;
    EXPECT_EQ(differ, 0u) << "bytes differ, the first at offset " << first;
  }
}

// A video that cannot be written to the end fails the run and leaves nothing behind.
TEST(RecordedVideo, AFailedWriteIsAnErrorAndLeavesNoFile) {
  struct Case {
    const char* extension;
    int blocks;  // of file the run may write
    int frames;
  };
  // 20 blocks: out of room in the first chunk or its end. The intro's first MKV chunk is about
  // 1.2 MB: out of room after it, in its second or at the end. (That a failed write in any
  // chunk ends the recording is the chunked recorder's unit test.)
  const Case cases[] = {{"webm", 20, 100}, {"mkv", 20, 100}, {"mp4", 20, 100}, {"mkv", 1250, 400}};
  for (const Case& f : cases) {
    SCOPED_TRACE(std::string(f.extension) + " " + std::to_string(f.blocks));
    const std::string dir = test_support::temp_dir();
    const std::string video = dir + "/run." + f.extension;
    const std::string command = "ulimit -f " + std::to_string(f.blocks) + "; trap '' XFSZ; exec '" +
                                std::string(INTRO_PATH) + "' --headless --frames " +
                                std::to_string(f.frames) + " --record '" + video + "'";
    const auto r = test_support::run("/bin/sh", {"-c", command});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--record: '" + video + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

// Captures in the picture's 4:3 shape by default, and the raw 320 x 200 pixels with
// --no-aspect; videos say 4:3 either way.
TEST(Captures, ShowThePicturesShapeUnlessAskedForSquarePixels) {
  struct Shape {
    bool aspect;
    int png_width, png_height, gif_width, gif_height;
  };
  const Shape shapes[] = {{true, 1600, 1200, 640, 480}, {false, 320, 200, 320, 200}};
  const std::string raw_dir = test_support::temp_dir();
  ASSERT_EQ(test_support::run(INTRO_PATH, {"--headless", "--no-aspect", "--frames", "2",
                                           "--screenshot", "1:" + raw_dir + "/1.png"})
                .exit_code,
            0);
  const auto raw = test_support::read_png(raw_dir + "/1.png");
  ASSERT_TRUE(raw.ok);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.aspect ? "4:3" : "--no-aspect");
    const std::string dir = test_support::temp_dir();
    std::vector<std::string> args{
        "--headless", "--frames",       "2",        "--screenshot",   "1:" + dir + "/1.png",
        "--record",   dir + "/run.gif", "--record", dir + "/run.webm"};
    if (!shape.aspect) args.push_back("--no-aspect");
    const auto r = test_support::run(INTRO_PATH, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The screenshot: every pixel a 5 x 6 block of the raw one's, in the same palette.
    const auto png = test_support::read_png(dir + "/1.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, shape.png_width);
    EXPECT_EQ(png.height, shape.png_height);
    EXPECT_EQ(png.palette, raw.palette);
    bool blocks = true;
    for (int y = 0; y < png.height && blocks; ++y)
      for (int x = 0; x < png.width && blocks; ++x)
        blocks = png.at(x, y) == raw.at(x * 320 / png.width, y * 200 / png.height);
    EXPECT_TRUE(blocks);

    // The GIF's first picture: each pixel 2 wide, its rows 2 or 3 times (row y of the GIF
    // shows screen row (5y + 4) / 12).
    int error = 0;
    GifFileType* gif = DGifOpenFileName((dir + "/run.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, shape.gif_width);
    EXPECT_EQ(gif->SHeight, shape.gif_height);
    const SavedImage& first = gif->SavedImages[0];
    ASSERT_EQ(first.ImageDesc.Width, gif->SWidth);
    ASSERT_EQ(first.ImageDesc.Height, gif->SHeight);
    const ColorMapObject* map =
        first.ImageDesc.ColorMap != nullptr ? first.ImageDesc.ColorMap : gif->SColorMap;
    bool same = true;
    for (int y = 0; y < gif->SHeight && same; ++y) {
      const int row = shape.aspect ? (5 * y + 4) / 12 : y;
      for (int x = 0; x < gif->SWidth && same; ++x) {
        const GifColorType& c = map->Colors[first.RasterBits[y * gif->SWidth + x]];
        const uint8_t* want = &raw.palette[raw.at(x * 320 / gif->SWidth, row) * 3];
        same = c.Red == want[0] && c.Green == want[1] && c.Blue == want[2];
      }
    }
    EXPECT_TRUE(same);
    DGifCloseFile(gif, &error);

    const auto webm = test_support::decode_video(dir + "/run.webm", {});
    ASSERT_TRUE(webm.ok) << webm.error;
    EXPECT_EQ(webm.width, 320);
    EXPECT_DOUBLE_EQ(webm.display_aspect, 4.0 / 3.0);
  }
}

// Headless, a video is encoded in chunks of 350 frames at once: across the chunks' boundaries
// every frame is there at its time, the lossless ones exact, and the MP4 needs no parameters
// but the one set its header holds.
TEST(RecordedVideo, ChunksJoinIntoOneStreamFrameForFrame) {
  constexpr int run_frames = 720;  // chunks of frames 1-350, 351-700 and 701-720
  const std::vector<size_t> boundary = {349, 350, 699, 700};
  const std::string dir = test_support::temp_dir();
  std::vector<std::string> args{"--headless", "--no-aspect", "--frames",
                                std::to_string(run_frames)};
  record_every_format_and_shoot(args, dir, boundary);
  const auto r = test_support::run(CYCLER_PATH, args, 240);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  for (const Format& f : formats) {
    SCOPED_TRACE(f.extension);
    const auto video = test_support::decode_video(dir + "/run." + f.extension, boundary);
    ASSERT_TRUE(video.ok) << video.error;
    ASSERT_EQ(video.times.size(), static_cast<size_t>(run_frames));
    for (size_t k = 0; k < video.times.size(); ++k)
      ASSERT_NEAR(video.times[k], static_cast<double>(k) * frame_seconds, video.time_unit) << k;
    EXPECT_NEAR(video.duration, run_frames * frame_seconds, video.time_unit + 1e-6);
    EXPECT_EQ(video.damaged_frames, 0);
    // Each chunk begins with a key frame.
    for (size_t start : {size_t{0}, size_t{350}, size_t{700}})
      EXPECT_NE(std::find(video.key_packets.begin(), video.key_packets.end(), start),
                video.key_packets.end())
          << start;
    for (size_t i : boundary) {
      const auto png = test_support::read_png(dir + "/" + std::to_string(i + 1) + ".png");
      ASSERT_TRUE(png.ok);
      const auto want = expected_rgb(png, f.width / 320, f.height / 200);
      if (f.lossless) {
        EXPECT_TRUE(video.rgb.at(i) == want) << "frame " << i + 1;
      } else {
        EXPECT_GE(test_support::psnr(video.rgb.at(i), want), 40.0) << "frame " << i + 1;
      }
    }
    if (std::string(f.extension) == "mp4") {
      // avcC: one sequence and one picture parameter set, and none in the packets.
      ASSERT_GE(video.extradata.size(), 7u);
      EXPECT_EQ(video.extradata[5] & 0x1f, 1);
      EXPECT_EQ(video.packet_parameter_sets, 0);
    }
  }
}

// The peak resident memory of a program's run in KiB (args[0] is the program), or -1 where it
// did not end with status 0. With `env`, the run sees that environment alone.
long peak_kib_of_run(std::vector<std::string> args,
                     const std::vector<std::string>& env = {}) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (env.empty()) execv(argv[0], argv.data());
    else execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// A run of every chunk at once, with as many encoders as the machine gives, stays within the
// stated bound. (That the bound holds whatever the length, an hour of frames of each format,
// is measured by tools/bench --long.)
TEST(RecordedVideo, ALongRunStaysWithinTheMemoryBound) {
#ifdef DEMOS_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the recorder's";
#endif
  const std::string video = test_support::temp_dir() + "/long.mkv";
  const long peak_kib =
      peak_kib_of_run({CYCLER_PATH, "--headless", "--frames", "3500", "--record", video});
  ASSERT_GE(peak_kib, 0) << "the run failed";
  EXPECT_LT(peak_kib, vpc::video_memory_mib * 1024L);
}

// Eight recordings in one run, each format's encoders from one pool: the run's peak memory
// stays within the stated bound, not the bound times eight. (The cycler's 720 frames are three
// chunks a recording, two of them whole: more chunks at once than the pool has encoders.)
TEST(RecordedVideo, EightRecordingsInOneRunStayWithinTheMemoryBound) {
#ifdef DEMOS_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the recorder's";
#endif
  const std::string dir = test_support::temp_dir();
  std::vector<std::string> args = {CYCLER_PATH, "--headless", "--frames", "720"};
  for (int i = 1; i <= 4; ++i)
    for (const char* e : {"mp4", "webm"})
      args.insert(args.end(), {"--record", dir + "/" + std::to_string(i) + "." + e});
  // The bound as stated, whatever this machine's memory would make it.
  const std::string bound = "DEMOS_VIDEO_MEMORY_MIB=" + std::to_string(vpc::video_memory_mib);
  const long peak_kib = peak_kib_of_run(args, {bound});
  ASSERT_GE(peak_kib, 0) << "the run failed";
  EXPECT_LT(peak_kib, vpc::video_memory_mib * 1024L);
  printf("eight recordings: peak %ld MiB of %d\n", peak_kib / 1024, vpc::video_memory_mib);
  for (const auto& f : std::filesystem::directory_iterator(dir))
    EXPECT_TRUE(test_support::decode_video(f.path().string(), {}).ok) << f.path();
}

// A run long enough to spend a small frame budget given for the test: the run is held at the
// budget (what waited, by the recorder's own count, reached it and never passed it).
TEST(RecordedVideo, ALongRunIsHeldAtTheFrameBudget) {
  constexpr int budget = 16 * 1024;
  const std::string video = test_support::temp_dir() + "/held.mkv";
  const auto r = test_support::run(
      "/usr/bin/env",
      {"DEMOS_VIDEO_FIGURES=1", "DEMOS_VIDEO_FRAME_BUDGET=" + std::to_string(budget), CYCLER_PATH,
       "--headless", "--frames", "800", "--record", video},
      120);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t at = r.err.find("figures: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const long most = strtol(r.err.c_str() + at + 9, nullptr, 10);
  EXPECT_LE(most, budget) << r.err;
  EXPECT_GT(most, budget - 2048) << r.err;  // within a frame or so of it: reached
  const auto decoded = test_support::decode_video(video, {});
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.times.size(), 800u);
}

// A disk too slow for the recording is said once; the recording still completes. (The rule
// itself is WriteTimer's unit test; this is the run that shows it.)
TEST(RecordedVideo, ADiskThatCannotKeepUpIsSaidOnce) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string video = test_support::temp_dir() + "/slow.mkv";
  // The file's first three writes held up for 0.7 s each, as on a slow network disk. (The leak
  // checker of a sanitizer build cannot work under ptrace: it is turned off for this run.)
  const auto r = test_support::run(
      "/usr/bin/env",
      {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
       "trace=pwrite64", "-e", "inject=pwrite64:delay_enter=700000:when=1..3", INTRO_PATH,
       "--headless", "--frames", "400", "--record", video},
      120);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string said = "--record: '" + video + "': the disk is not keeping up";
  const size_t at = r.err.find(said);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
  EXPECT_TRUE(test_support::decode_video(video, {}).ok);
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
