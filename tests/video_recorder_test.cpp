// Recording to video: the files are decoded with FFmpeg's libraries and must hold every frame
// fed in, at the retrace clock's times, in the promised shape, with the DAC's colours exactly
// where the format is lossless; a file that cannot be written is an error naming it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cycler.h"
#include "intro.h"
#include "program_frames.h"
#include "record_formats.h"
#include "test_support.h"
#include "video_decode.h"
#include "module_loader.h"
#include "video_loader.h"

namespace {

// One frame of the retrace clock in seconds: 800 x 449 dots at 25.175 MHz.
constexpr double frame_seconds = 800.0 * 449 / 25'175'000;

struct FormatCase {
  const char* extension;
  const char* codec;
  const char* pixel_format;
  int enlarge_x, enlarge_y;  // the video's pixel blocks per screen pixel
  bool lossless;             // otherwise: close to the enlarged picture, and the index first
};

const FormatCase formats[] = {
    {"webm", "vp9", "gbrp", 1, 1, true},
    {"mkv", "ffv1", "bgr0", 1, 1, true},
    {"mp4", "h264", "yuv420p", 5, 6, false},
};

// Each program is recorded at one pace of the encoders, so that both are decoded for each format.
struct ProgramCase {
  const char* name;
  void (*entry)();
  bool live;
};

const ProgramCase programs[] = {{"intro", intro_main, false}, {"cycler", cycler_main, true}};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.extension;
}
void PrintTo(const ProgramCase& c, std::ostream* os) {
  *os << c.name;
}

// A file open for the recorder as its owner opens it, closed at the end of the test.
struct OutputFile {
  explicit OutputFile(const std::string& name) : path(test_support::temp_dir() + "/" + name) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  ~OutputFile() {
    if (fd >= 0) close(fd);
  }
  std::string path;
  int fd = -1;
};

std::unique_ptr<vpc::FrameSink> open_recorder(int fd, const std::string& path, bool live = false) {
  std::string error;
  std::unique_ptr<vpc::FrameSink> recorder(
      vpc::open_video_recorder(fd, path, live, nullptr, error));
  EXPECT_TRUE(recorder) << error;
  return recorder;
}

class VideoRecording : public testing::TestWithParam<std::tuple<FormatCase, ProgramCase>> {};

TEST_P(VideoRecording, EveryFrameAtItsRetraceTimeInTheRightShapeAndColours) {
  const auto& [format, program] = GetParam();
  constexpr uint64_t frames = 150;
  const std::vector<size_t> checked = {0, 1, 74, frames - 1};  // frames 1, 2, 75 and the last
  OutputFile file(std::string("run.") + format.extension);
  ASSERT_GE(file.fd, 0);
  auto recorder = open_recorder(file.fd, file.path, program.live);
  ASSERT_TRUE(recorder);
  std::map<size_t, std::vector<uint8_t>> expected;
  std::string error;
  uint64_t taken = 0;
  test_support::for_each_frame(program.entry, frames, [&](const vpc::FrameView& frame) {
    for (size_t k : checked)
      if (k + 1 == frame.frame)
        expected[k] = test_support::frame_rgb(frame, format.enlarge_x, format.enlarge_y);
    if (recorder->take(frame, error)) ++taken;
  });
  ASSERT_EQ(taken, frames) << error;
  ASSERT_TRUE(recorder->finish(error)) << error;

  const auto video = test_support::decode_video(file.path, checked);
  ASSERT_TRUE(video.ok) << video.error;
  EXPECT_EQ(video.codec, format.codec);
  EXPECT_EQ(video.pixel_format, format.pixel_format);
  EXPECT_EQ(video.width, 320 * format.enlarge_x);
  EXPECT_EQ(video.height, 200 * format.enlarge_y);
  EXPECT_NEAR(video.display_aspect, 4.0 / 3, 0.002);
  ASSERT_EQ(video.times.size(), frames);
  for (size_t k = 0; k < frames; ++k)
    ASSERT_NEAR(video.times[k], static_cast<double>(k) * frame_seconds, video.time_unit / 2 + 1e-9)
        << "frame " << k + 1;
  EXPECT_NEAR(video.duration, frames * frame_seconds, video.time_unit + 1e-6);
  for (size_t k : checked) {
    ASSERT_EQ(video.rgb.count(k), 1u) << "frame " << k + 1;
    if (format.lossless) {
      EXPECT_TRUE(video.rgb.at(k) == expected[k]) << "frame " << k + 1;
    } else {
      EXPECT_GE(test_support::psnr(video.rgb.at(k), expected[k]), 40) << "frame " << k + 1;
    }
  }
  if (!format.lossless) {
    // Moved to the front, so that a browser plays the file before it has all of it.
    const auto boxes = test_support::mp4_boxes(file.path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    EXPECT_TRUE(moov < mdat && mdat != boxes.end()) << testing::PrintToString(boxes);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoRecording,
                         testing::Combine(testing::ValuesIn(formats), testing::ValuesIn(programs)),
                         [](const auto& info) {
                           const ProgramCase& p = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).extension) + "_" + p.name +
                                  (p.live ? "_live" : "_offline");
                         });

class VideoFile : public testing::TestWithParam<FormatCase> {};

TEST_P(VideoFile, AFullDiskIsAnErrorNamingTheFileAndTheCause) {
  const std::string path = test_support::temp_dir() + "/full." + GetParam().extension;
  const int fd = open("/dev/full", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string error;
  std::unique_ptr<vpc::FrameSink> recorder(
      vpc::open_video_recorder(fd, path, false, nullptr, error));
  // The file's start, the frames, or the end: whichever first has to reach the disk fails.
  bool failed = !recorder;
  test_support::for_each_frame(cycler_main, 300, [&](const vpc::FrameView& frame) {
    if (!failed) failed = !recorder->take(frame, error);
  });
  if (!failed) failed = !recorder->finish(error);
  close(fd);
  EXPECT_TRUE(failed);
  EXPECT_NE(error.find("--record: '" + path + "'"), std::string::npos) << error;
  EXPECT_NE(error.find(strerror(ENOSPC)), std::string::npos) << error;
  if (recorder) {
    // Failed for good: nothing later pretends otherwise.
    std::string again;
    EXPECT_FALSE(recorder->finish(again));
    EXPECT_EQ(again, error);
  }
}

TEST_P(VideoFile, ARunEndedBeforeItsFirstFrameIsOneBlackFrame) {
  OutputFile file(std::string("empty.") + GetParam().extension);
  auto recorder = open_recorder(file.fd, file.path);
  ASSERT_TRUE(recorder);
  std::string error;
  ASSERT_TRUE(recorder->finish(error)) << error;
  const auto video = test_support::decode_video(file.path, {0});
  ASSERT_TRUE(video.ok) << video.error;
  ASSERT_EQ(video.times.size(), 1u);
  ASSERT_EQ(video.rgb.count(0), 1u);
  for (uint8_t v : video.rgb.at(0)) ASSERT_LE(v, 1);  // black, give or take YUV's rounding
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFile, testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.extension); });

void copy_file(const std::string& from, const std::string& to, off_t length = -1) {
  std::filesystem::copy_file(from, to);
  if (length >= 0) {
    ASSERT_EQ(truncate(to.c_str(), length), 0);
  }
}

TEST(VideoModule, AMissingCodecLibraryNamesThePackagesToInstall) {
  const struct {
    const char* soname;
    const char* package;
  } names[] = {{"libavcodec.so.59", "libavcodec59"}, {"libswscale.so.6", "libswscale6"},
               {"libsdl2-2.0.so.0", "libsdl2-2.0-0"}, {"libfoo2.so.3", "libfoo2-3"},
               {"libavcodec.so", ""}, {"avcodec.so.59", ""}, {"libx.so.5a", ""}};
  for (const auto& n : names) EXPECT_EQ(vpc::package_of_library(n.soname), n.package) << n.soname;

  const char* sonames = "libavformat.so.59 libavcodec.so.59 libavutil.so.57";
  const std::string advice = vpc::missing_library_advice(
      "libavcodec.so.59: cannot open shared object file: No such file or directory", sonames);
  EXPECT_NE(advice.find("libavcodec.so.59 cannot be loaded (No such file or directory)"),
            std::string::npos) << advice;
  EXPECT_NE(advice.find("sudo apt-get install libavformat59 libavcodec59 libavutil57"),
            std::string::npos) << advice;
  // A module that fails for another reason keeps dlerror's own words.
  EXPECT_EQ(vpc::missing_library_advice("/x/demos_video.so: invalid ELF header", sonames), "");
}

// A module is loaded only from a folder nobody else can write, and only if it is a whole
// library; anything else is refused promptly (no hang on a FIFO, no SIGBUS on a short file)
// with a message naming what was refused.
TEST(VideoModule, OnlyAWholeModuleThatNobodyElseCouldHavePutThereLoads) {
  std::string error;
  const std::string built = vpc::module_folder(error) + "/demos_video.so";
  ASSERT_TRUE(error.empty()) << error;
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& module)> plant;
    bool names_folder;  // the message names the folder, not the module
    const char* says;   // null: the module loads
  } cases[] = {
      {"nothing there", [](auto&, auto&) {}, true, "video recording needs demos_video.so"},
      {"a text file",
       [](auto&, auto& m) {
         FILE* f = fopen(m.c_str(), "w");
         fputs("not a library\n", f);
         fclose(f);
       },
       false, "is not a shared library"},
      {"a FIFO", [](auto&, auto& m) { mkfifo(m.c_str(), 0600); }, false, "not a regular file"},
      // Cut within its code: the headers are whole, the segments they name are not.
      {"a truncated module", [&](auto&, auto& m) { copy_file(built, m, 12 * 1024); }, false,
       "truncated"},
      {"a folder anyone can write",
       [&](auto& d, auto& m) {
         copy_file(built, m);
         chmod(d.c_str(), 0777);
       },
       true, "is writable by others than its owner"},
      {"a folder its group can write",
       [&](auto& d, auto& m) {
         copy_file(built, m);
         chmod(d.c_str(), 0770);
       },
       true, "is writable by others than its owner"},
      {"a module others can write",
       [&](auto&, auto& m) {
         copy_file(built, m);
         chmod(m.c_str(), 0666);
       },
       false, "is writable by others than its owner"},
      {"a module of another user",
       [&](auto&, auto& m) {
         copy_file(built, m);
         if (chown(m.c_str(), 65534, 65534) != 0) chmod(m.c_str(), 0666);  // not root
       },
       false, "is owned by user 65534"},
      {"the module as built", [&](auto&, auto& m) { copy_file(built, m); }, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = test_support::temp_dir();
    const std::string module = folder + "/demos_video.so";
    c.plant(folder, module);
    error.clear();
    const auto entry = vpc::load_video_module(folder, error);
    if (c.says == nullptr) {
      EXPECT_NE(entry, nullptr) << error;
      continue;
    }
    EXPECT_EQ(entry, nullptr);
    if (geteuid() != 0 && strstr(c.says, "owned by") != nullptr) continue;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.names_folder ? folder : module), std::string::npos) << error;
  }
}

// A copy of the program loads no module from beside it or from a lib/vga-demos beside its
// folder, where anyone who can write a folder above the copy could plant one; it fails before
// it makes any file.
TEST(VideoModule, ACopiedProgramLoadsNoModuleFromBesideIt) {
  std::string error;
  const std::string built = vpc::module_folder(error);
  const std::string dir = test_support::temp_dir();
  const std::string copy = dir + "/alice";
  std::filesystem::create_directories(copy);
  std::filesystem::create_directories(dir + "/lib/vga-demos");
  copy_file(INTRO_PATH, copy + "/intro");
  for (const char* module : {"demos_video.so", "demos_window.so"}) {
    copy_file(built + "/" + module, copy + "/" + module);
    copy_file(built + "/" + module, dir + "/lib/vga-demos/" + module);
  }
  for (const char* record : {"d.webm", "d.gif"}) {
    SCOPED_TRACE(record);
    std::vector<std::string> args = {"--frames", "5", "--record", copy + "/" + record};
    // Headless a video needs its module; in a window the window needs its own.
    if (strcmp(record, "d.webm") == 0) args.insert(args.begin(), "--headless");
    auto r = test_support::run(copy + "/intro", args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("no module folder"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy), {}), 3);  // no new file
  }
}

// A run whose module will not load fails at once, before it makes any file: no recording, no
// temporary (the FIFO would hang a loader that opened it to read, the truncated module end it
// with SIGBUS, either after the GIF's temporary was made).
TEST(VideoModule, AModuleThatWillNotLoadStopsTheRunBeforeAnyFileIsMade) {
  std::string error;
  const std::string built = vpc::module_folder(error) + "/demos_video.so";
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& module)> plant;
    const char* says;
  } cases[] = {
      {"a FIFO", [](auto&, auto& m) { mkfifo(m.c_str(), 0600); }, "not a regular file"},
      {"a truncated module", [&](auto&, auto& m) { copy_file(built, m, 12 * 1024); },
       "truncated"},
      {"a folder anyone can write",
       [&](auto& d, auto& m) {
         copy_file(built, m);
         chmod(d.c_str(), 0777);
       },
       "is writable by others than its owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_support::temp_dir();
    const std::string modules = dir + "/modules";
    const std::string out = dir + "/out";
    std::filesystem::create_directories(modules);
    std::filesystem::create_directories(out);
    // The copy loads its modules from `modules`, as an installed program from its own folder.
    copy_file(INTRO_PATH, dir + "/intro");
    ASSERT_EQ(test_support::run(SET_MODULE_FOLDER_PATH, {dir + "/intro", modules}).exit_code, 0);
    c.plant(modules, modules + "/demos_video.so");
    auto r = test_support::run(dir + "/intro", {"--headless", "--frames", "5", "--record",
                                                out + "/a.gif", "--record", out + "/a.webm"},
                               20);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 0);
  }
}

// A windowed run loads the window's module, then the video's: each is itself.
TEST(VideoModule, LoadsAfterTheWindowModuleAsItself) {
  std::string error;
  const std::string folder = vpc::module_folder(error);
  EXPECT_NE(vpc::load_module(folder, "demos_window.so", "demos_run_in_window", "a window", error),
            nullptr)
      << error;
  EXPECT_NE(vpc::load_video_module(folder, error), nullptr) << error;
}

TEST(VideoModule, IsFoundInTheBuildsFolderAndRefusesANameOfNoVideoFormat) {
  std::string error;
  EXPECT_EQ(vpc::module_folder(error),
            std::filesystem::canonical(INTRO_PATH).parent_path().string());
  OutputFile file("run.avi");
  std::unique_ptr<vpc::FrameSink> recorder(
      vpc::open_video_recorder(file.fd, file.path, false, nullptr, error));
  EXPECT_FALSE(recorder);
  EXPECT_NE(error.find("not a video format"), std::string::npos) << error;
}

TEST(RecordFormats, TheExtensionInAnyCaseNamesTheFormat) {
  const struct {
    const char* path;
    const char* extension;  // null: no format
    bool video;
  } cases[] = {
      {"a.webm", ".webm", true}, {"B.MP4", ".mp4", true}, {"d/c.mkv", ".mkv", true},
      {"x.Gif", ".gif", false},  {".webm", ".webm", true}, {"mp4", nullptr, false},
      {"a.webm.png", nullptr, false},
  };
  for (const auto& c : cases) {
    const vpc::RecordExtension* e = vpc::record_extension_of(c.path);
    ASSERT_EQ(e != nullptr, c.extension != nullptr) << c.path;
    if (e == nullptr) continue;
    EXPECT_EQ(e->extension, c.extension) << c.path;
    EXPECT_EQ(e->video, c.video) << c.path;
  }
  EXPECT_EQ(vpc::record_extension_list(false), ".gif, .webm, .mkv or .mp4");
  EXPECT_EQ(vpc::record_extension_list(true), ".webm, .mkv or .mp4");
}

}  // namespace
