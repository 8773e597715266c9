// Recording to GIF: decoded with giflib and laid over each other as a browser would, the
// pictures must show exactly what the screenshots of the same frames show, at the retrace
// clock's pace, looping, and the file must be whole or absent however the run ends.
#include "gif_capture.h"

#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "png_capture.h"
#include "test_support.h"
#include "vga.h"

namespace {

using test_support::read_png;
using test_support::run;

constexpr int width = screen_width;
constexpr int height = screen_height;

// The VGA's picture as the session hands it to a recorder.
vpc::FrameView view(const vpc::Vga& vga, uint64_t frame) {
  return {frame, vga.vram, vga.dac(), vga.colours()};
}

struct Picture {
  int left, top, width, height;
  int delay_cs;
  int transparent;
  int own_colours;              // entries in the picture's own table; 0: it uses the global one
  std::vector<uint8_t> screen;  // R, G, B of the whole screen once this picture is drawn
};

struct DecodedGif {
  bool ok = false;
  std::string version;
  int loop_count = -1;  // -1: no loop extension
  std::vector<Picture> pictures;
  int total_cs() const {
    int sum = 0;
    for (const Picture& p : pictures) sum += p.delay_cs;
    return sum;
  }
};

DecodedGif decode(const std::string& path) {
  DecodedGif out;
  int error = 0;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char header[6] = {};
  out.version.assign(header, fread(header, 1, 6, f));
  fclose(f);
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) != GIF_OK || gif->SWidth != width || gif->SHeight != height) {
    DGifCloseFile(gif, &error);
    return out;
  }
  std::vector<uint8_t> screen(width * height * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = image.ExtensionBlocks[e];
      const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount == 3 && sub.Bytes[0] == 1)
        out.loop_count = sub.Bytes[1] | sub.Bytes[2] << 8;
    }
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == control.TransparentColor) continue;
        const GifColorType& c = map->Colors[index];
        uint8_t* s = &screen[((d.Top + y) * width + d.Left + x) * 3];
        s[0] = c.Red, s[1] = c.Green, s[2] = c.Blue;
      }
    }
    out.pictures.push_back({d.Left, d.Top, d.Width, d.Height, control.DelayTime,
                            control.TransparentColor,
                            d.ColorMap != nullptr ? d.ColorMap->ColorCount : 0, screen});
  }
  DGifCloseFile(gif, &error);
  out.ok = true;
  return out;
}

// The screenshot as R, G, B, for comparing with a decoded picture.
std::vector<uint8_t> screenshot_rgb(const std::string& path) {
  auto png = read_png(path);
  std::vector<uint8_t> rgb;
  if (!png.ok) return rgb;
  for (uint8_t index : png.pixels)
    rgb.insert(rgb.end(), &png.palette[index * 3], &png.palette[index * 3 + 3]);
  return rgb;
}

// Hundredths of a second from the start of frame `first` to the start of frame `end`, on the
// 25.175 MHz dot clock at 800 x 449 dots a frame.
double exact_cs(uint64_t first, uint64_t end) {
  return static_cast<double>(end - first) * 800 * 449 / 25'175'000 * 100;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (d != nullptr) closedir(d);
  return names;
}

// Frame n is picture (n - 1) / 2: every second retrace from the first.
struct ProgramCase {
  const char* name;
  const char* path;
  uint64_t frames;
  std::vector<uint64_t> shots;  // odd frames, each shown by a picture of its own
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordedRun : public testing::TestWithParam<ProgramCase> {};

TEST_P(RecordedRun, AfterFramesEveryPictureMatchesItsScreenshotAtTheRetracePace) {
  const ProgramCase& c = GetParam();
  const std::string dir = test_support::temp_dir();
  const auto shots =
      test_support::run_with_screenshots(c.path,
                                         {"--headless", "--no-aspect", "--frames",
                                          std::to_string(c.frames), "--record", dir + "/run.gif"},
                                         c.shots);
  ASSERT_EQ(shots.result.exit_code, 0) << shots.result.err;

  const DecodedGif gif = decode(dir + "/run.gif");
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.version, "GIF89a");  // the version that has delays and loops
  EXPECT_EQ(gif.loop_count, 0);      // for ever
  // Both programs change the picture every frame, so no picture is merged into another.
  ASSERT_EQ(gif.pictures.size(), (c.frames + 1) / 2);
  for (const Picture& p : gif.pictures) {
    EXPECT_GE(p.delay_cs, 2);  // browsers show shorter delays as ten
    EXPECT_LE(p.delay_cs, 3);
  }
  // The sum is the running time rounded, but a last picture of a single frame is held for
  // the 2 cs that browsers honour.
  const double slack = c.frames % 2 == 0 ? 0.5 : 1.5;
  EXPECT_NEAR(gif.total_cs(), exact_cs(1, c.frames + 1), slack + 1e-9);
  for (uint64_t f : c.shots) {
    const auto shot = screenshot_rgb(shots.path(f));
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(gif.pictures[(f - 1) / 2].screen == shot) << c.name << " frame " << f;
  }
  // After the first, a picture covers exactly the rectangle of pixels it changes.
  for (size_t i = 1; i < gif.pictures.size(); ++i) {
    const Picture& p = gif.pictures[i];
    const auto& before = gif.pictures[i - 1].screen;
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(y * width + x) * 3;
        if (memcmp(&before[at], &p.screen[at], 3) == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    ASSERT_TRUE(p.left == left && p.top == top && p.width == right - left + 1 &&
                p.height == bottom - top + 1)
        << c.name << " picture " << i << " at " << p.left << "," << p.top << " " << p.width << "x"
        << p.height;
  }
}

std::vector<ProgramCase> program_cases() {
  std::vector<ProgramCase> cases = {{"intro", INTRO_PATH, 301, {1, 3, 151, 301}}};
#ifdef CYCLER_PATH
  cases.push_back({"cycler", CYCLER_PATH, 200, {1, 41, 199}});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordedRun, testing::ValuesIn(program_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef CYCLER_PATH
TEST(RecordedCycler, OnlyThePaletteChangesSoEveryLaterPictureIsTheBandsInTheirColoursOnly) {
  const std::string dir = test_support::temp_dir();
  auto r =
      run(CYCLER_PATH, {"--headless", "--no-aspect", "--frames", "20", "--record", dir + "/c.gif"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const DecodedGif gif = decode(dir + "/c.gif");
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.pictures.size(), 10u);
  for (size_t i = 1; i < gif.pictures.size(); ++i) {
    const Picture& p = gif.pictures[i];
    // The bands show fewer than 128 colours: no table needs more entries.
    EXPECT_LE(p.own_colours, 128);
    EXPECT_GE(p.top, 10);
    EXPECT_LE(p.top + p.height, 190);
  }
}
#endif

TEST(RecordedIntro, EscRunIsCompleteUpToTheFadedScreenAndLastsAsLongAsTheRun) {
  // Esc at frame 10, then 64 frames of fade and the program exits: the last frame is 74.
  const std::string dir = test_support::temp_dir();
  auto r = run(INTRO_PATH,
               {"--headless", "--no-aspect", "--keys", "10:esc", "--record", dir + "/i.gif"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const DecodedGif gif = decode(dir + "/i.gif");
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.loop_count, 0);
  // The faded frames are black alike: they lengthen one picture instead of adding more.
  EXPECT_LT(gif.pictures.size(), 37u);
  EXPECT_NEAR(gif.total_cs(), exact_cs(1, 75), 0.5 + 1e-9);
  for (uint8_t v : gif.pictures.back().screen) ASSERT_EQ(v, 0);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"i.gif"});
}

TEST(RecordedIntro, AFailedWriteIsAnErrorAndLeavesNoFile) {
  // At most 20 blocks of file: the recording runs out of room within a few frames.
  const std::string dir = test_support::temp_dir();
  const std::string gif = dir + "/i.gif";
  const std::string command = "ulimit -f 20; trap '' XFSZ; exec '" + std::string(INTRO_PATH) +
                              "' --headless --frames 2000 --record '" + gif + "'";
  auto r = run("/bin/sh", {"-c", command});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("--record"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(files_in(dir).empty());
}

// The recorder alone, fed frames by hand.
class Recorder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::temp_dir();
    vga_.set_mode(0x13);
  }
  std::string dir_;
  vpc::Vga vga_;
  std::string error_;
};

TEST_F(Recorder, AStillScreenIsOnePictureLastingTheWholeRun) {
  vpc::GifRecorder recorder(dir_ + "/still.gif", false);
  vga_.vram[320 * 100 + 160] = 15;
  for (uint64_t f = 1; f <= 100; ++f) ASSERT_TRUE(recorder.take(view(vga_, f), error_)) << error_;
  EXPECT_FALSE(exists(dir_ + "/still.gif"));  // not before the run is over
  ASSERT_TRUE(recorder.finish(error_)) << error_;
  const DecodedGif gif = decode(dir_ + "/still.gif");
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.pictures.size(), 1u);
  EXPECT_NEAR(gif.pictures[0].delay_cs, exact_cs(1, 101), 0.5 + 1e-9);
}

TEST_F(Recorder, TextModeIsABlackScreenAndAnEmptyRunStillGivesAPicture) {
  {
    vpc::GifRecorder recorder(dir_ + "/text.gif", false);
    vga_.vram[0] = 15;
    ASSERT_TRUE(recorder.take(view(vga_, 1), error_));
    vga_.set_mode(0x03);
    ASSERT_TRUE(recorder.take(view(vga_, 2), error_));
    ASSERT_TRUE(recorder.take(view(vga_, 3), error_));
    ASSERT_TRUE(recorder.finish(error_)) << error_;
  }
  const DecodedGif text = decode(dir_ + "/text.gif");
  ASSERT_TRUE(text.ok);
  ASSERT_EQ(text.pictures.size(), 2u);
  EXPECT_NE(text.pictures[0].screen[0], 0);
  for (uint8_t v : text.pictures[1].screen) ASSERT_EQ(v, 0);

  vpc::GifRecorder empty(dir_ + "/empty.gif", false);
  ASSERT_TRUE(empty.finish(error_)) << error_;
  const DecodedGif blank = decode(dir_ + "/empty.gif");
  ASSERT_TRUE(blank.ok);
  ASSERT_EQ(blank.pictures.size(), 1u);
  EXPECT_GE(blank.pictures[0].delay_cs, 2);
}

TEST_F(Recorder, PaletteChangesAndChangesUsingEveryIndexComeOutExact) {
  uint8_t own[vpc::dac_bytes];
  for (int e = 0; e < 256; ++e) {
    own[e * 3] = static_cast<uint8_t>(e & 63);  // every entry a colour of its own
    own[e * 3 + 1] = static_cast<uint8_t>(e >> 6);
    own[e * 3 + 2] = 7;
  }
  vga_.load_dac_block(0, 256, own);
  memset(vga_.vram, 5, 320);
  memset(vga_.vram + 320, 6, 320);
  vpc::GifRecorder recorder(dir_ + "/colours.gif", false);
  std::vector<std::vector<uint8_t>> expected;
  for (uint64_t f = 1; f <= 7; f += 2) {
    if (f == 3) {
      // The changed pixels use all 256 indices, so none is free to mean "unchanged".
      for (int x = 0; x < 256; ++x) vga_.vram[x] = static_cast<uint8_t>(x);
      vga_.vram[320] = 5;
    }
    const uint8_t recolour[3] = {6, 63, 7};
    if (f == 5) vga_.load_dac_block(6, 1, recolour);  // row 1, without touching a pixel
    ASSERT_TRUE(recorder.take(view(vga_, f), error_)) << error_;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < vpc::frame_bytes; ++i)
      for (int k = 0; k < 3; ++k) rgb.push_back(vpc::dac_to_8bit(vga_.dac()[vga_.vram[i] * 3 + k]));
    if (f < 7) expected.push_back(rgb);
  }
  ASSERT_TRUE(recorder.finish(error_)) << error_;
  const DecodedGif gif = decode(dir_ + "/colours.gif");
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.pictures.size(), 3u);  // frame 7 changed nothing
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(gif.pictures[i].screen == expected[i]) << i;
  // 256 colours but the first three new: a table of its own, none of them free for "unchanged".
  EXPECT_EQ(gif.pictures[1].own_colours, 256);
  EXPECT_EQ(gif.pictures[1].transparent, NO_TRANSPARENT_COLOR);
  EXPECT_EQ(gif.pictures[2].top, 0);  // entry 6 is at (6, 0) too
  EXPECT_EQ(gif.pictures[2].height, 2);
}

TEST_F(Recorder, ColoursOfTheirOwnThenTheFirstColoursAgainComeOutExact) {
  // A picture with a table of its own followed by one on the first table, twice over: the
  // tables are all freed (LeakSanitizer watches), and every picture shows its own colours.
  vpc::GifRecorder recorder(dir_ + "/back.gif", false);
  std::vector<std::vector<uint8_t>> expected;
  for (uint64_t f = 1; f <= 9; f += 2) {
    // Entry 15 a colour of no VGA palette in frames 3 and 7 only.
    const uint8_t entry_15[3] = {63, static_cast<uint8_t>(f % 4 == 3 ? 37 : 63),
                                 static_cast<uint8_t>(f % 4 == 3 ? 13 : 63)};
    vga_.load_dac_block(15, 1, entry_15);
    vga_.vram[f] = 15;
    ASSERT_TRUE(recorder.take(view(vga_, f), error_)) << error_;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < vpc::frame_bytes; ++i)
      for (int k = 0; k < 3; ++k) rgb.push_back(vpc::dac_to_8bit(vga_.dac()[vga_.vram[i] * 3 + k]));
    expected.push_back(rgb);
  }
  ASSERT_TRUE(recorder.finish(error_)) << error_;
  const DecodedGif gif = decode(dir_ + "/back.gif");
  ASSERT_TRUE(gif.ok);
  ASSERT_EQ(gif.pictures.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(gif.pictures[i].screen == expected[i]) << i;
    // That colour is not among the first: those pictures bring it in a table of their own.
    if (i > 0) {
      EXPECT_EQ(gif.pictures[i].own_colours != 0, i % 2 == 1) << i;
    }
  }
}

TEST_F(Recorder, ADirectoryGoneBeforeTheEndIsAnErrorAndNothingIsLeft) {
  const std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  vpc::GifRecorder recorder(sub + "/gone.gif", false);
  ASSERT_TRUE(recorder.take(view(vga_, 1), error_));
  // Another process clears the directory away while the run goes on.
  for (const std::string& name : files_in(sub)) unlink((sub + "/" + name).c_str());
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  ASSERT_TRUE(recorder.take(view(vga_, 3), error_));
  EXPECT_FALSE(recorder.finish(error_));
  EXPECT_NE(error_.find("gone.gif"), std::string::npos) << error_;
  EXPECT_FALSE(exists(sub));
  // A failure is final: whoever asks again hears the same.
  std::string again;
  EXPECT_FALSE(recorder.take(view(vga_, 5), again));
  EXPECT_EQ(again, error_);
  again.clear();
  EXPECT_FALSE(recorder.finish(again));
  EXPECT_EQ(again, error_);
}

}  // namespace
