// The intro run whole on the emulated PC, headless: start-up, the Esc check, the way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "fake_host.h"
#include "handled_signals.h"
#include "intro.h"
#include "test_support.h"
#include "video_decode.h"

namespace {

using test_support::read_png;
using test_support::run;

const char credit_bytes[] = "\r\nCode by Zembrak.\r\n";
constexpr uint64_t fade_frames = 64;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The intro's colours as described: the glyphs' reds (face 52, shade 42, then one more 10
// darker that nothing draws), the star greys from 45 for the nearest (entry 6) down by 3 an
// entry to the farthest (entry 20), and black everywhere else.
Rgb intro_colour_rule(int entry) {
  if (entry >= 2 && entry <= 4) return {52 - 10 * (entry - 2), 0, 0};
  if (entry >= 6 && entry <= 20) {
    const int grey = 45 - 3 * (entry - 6);
    return {grey, grey, grey};
  }
  return {0, 0, 0};
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(IntroRun, EscEndsTheLoopFadesOverSixtyFourFramesAndPrintsTheCredit) {
  const std::string dir = test_support::temp_dir();
  auto r =
      run(INTRO_PATH, {"--headless", "--no-aspect", "--keys", "10:esc", "--screenshot",
                       std::to_string(10 + fade_frames) + ":" + dir + "/last.png", "--screenshot",
                       std::to_string(11 + fade_frames) + ":" + dir + "/x.png"});
  // The run ended after the fade's last frame: the later screenshot could not be taken.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, credit_bytes);
  EXPECT_NE(r.err.find("was not taken"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir + "/x.png").good());
  auto last = read_png(dir + "/last.png");
  ASSERT_TRUE(last.ok);
  for (uint8_t v : last.palette) ASSERT_EQ(v, 0);
}

TEST(IntroRun, EndsWithReturnCodeZeroAndTheExactCreditBytes) {
  auto r = run(INTRO_PATH, {"--headless", "--no-aspect", "--keys", "3:esc"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(credit_bytes));
  EXPECT_EQ(r.err, "");
}

TEST(IntroRun, FirstFrameHasTheIntroColoursOverTheModesPalette) {
  const std::string dir = test_support::temp_dir();
  auto r = run(INTRO_PATH, {"--headless", "--no-aspect", "--frames", "1", "--screenshot",
                            "1:" + dir + "/1.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto img = read_png(dir + "/1.png");
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 200);
  EXPECT_EQ(img.bit_depth, 8);
  EXPECT_EQ(img.color_type, 3);  // palette
  ASSERT_EQ(img.palette.size(), 768u);
  EXPECT_EQ(img.phys_x * 5, img.phys_y * 6);  // pixels 1.2 times taller than wide
  for (int entry = 0; entry < intro_colour_count; ++entry) {
    const Rgb want = intro_colour_rule(entry);
    const uint8_t* own = &intro_palette[entry * 3];
    EXPECT_EQ((Rgb{own[0], own[1], own[2]}), want) << "intro_palette entry " << entry;
    EXPECT_EQ((Rgb{img.dac(entry, 0), img.dac(entry, 1), img.dac(entry, 2)}), want)
        << "DAC entry " << entry;
  }
  EXPECT_EQ(img.palette[2 * 3], 52 << 2 | 52 >> 4);  // 6-bit 52 as 8-bit 211
  EXPECT_EQ(img.palette[31 * 3], 255);               // white of the grey ramp stays the modes own
  EXPECT_EQ(img.palette[40 * 3], 255);               // bright red of the hue groups
}

TEST(IntroRun, SameCommandSameFramesByteForByte) {
  const std::string a = test_support::temp_dir(), b = test_support::temp_dir();
  for (const std::string& d : {a, b}) {
    auto r = run(INTRO_PATH, {"--headless", "--no-aspect", "--frames", "300", "--keys", "200:esc",
                              "--screenshot", "150:" + d + "/150.png", "--screenshot",
                              "230:" + d + "/230.png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(slurp(a + "/150.png"), slurp(b + "/150.png"));
  EXPECT_EQ(slurp(a + "/230.png"), slurp(b + "/230.png"));
}

// The frame in which Esc is seen is finished before the fade: its stars are drawn, and the
// first fade frame shows them with the band as that frame left it.
TEST(IntroRun, TheFrameWithEscIsFinishedBeforeTheFade) {
  const std::string dir = test_support::temp_dir();
  ASSERT_EQ(
      run(INTRO_PATH, {"--headless", "--no-aspect", "--frames", "11", "--screenshot",
                       "10:" + dir + "/run10.png", "--screenshot", "11:" + dir + "/run11.png"})
          .exit_code,
      0);
  ASSERT_EQ(
      run(INTRO_PATH, {"--headless", "--no-aspect", "--keys", "10:esc", "--screenshot",
                       "11:" + dir + "/esc11.png", "--screenshot", "12:" + dir + "/esc12.png"})
          .exit_code,
      0);
  auto run10 = read_png(dir + "/run10.png");
  auto run11 = read_png(dir + "/run11.png");
  auto esc11 = read_png(dir + "/esc11.png");
  ASSERT_TRUE(run10.ok && run11.ok && esc11.ok);
  int star_pixels = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (y >= 90 && y <= 99) {
        ASSERT_EQ(esc11.at(x, y), run10.at(x, y)) << x << "," << y;  // no more scrolling
      } else {
        ASSERT_EQ(esc11.at(x, y), run11.at(x, y)) << x << "," << y;  // stars of frame 10
        star_pixels += esc11.at(x, y) != 0;
      }
    }
  }
  EXPECT_GT(star_pixels, 0);
  // Each fade step reaches the DAC just after a retrace begins: frame 11 still shows the full
  // face red, frame 12 the first step darker.
  EXPECT_EQ(esc11.dac(2, 0), 52);
  EXPECT_EQ(read_png(dir + "/esc12.png").dac(2, 0), 51);
}

// Every signal whose default would end the process is in exactly one of the host's lists:
// stopping a run, ending it without its unfinished files, or ignored so a write fails instead.
TEST(IntroRun, EverySignalThatWouldEndTheProcessIsHandledOrIgnored) {
  std::map<int, int> lists;  // how many lists name each signal
  for (const auto& list : {vpc::stop_signals(), vpc::fatal_signals(), vpc::ignored_signals()})
    for (int s : list) ++lists[s];
  // What the kernel does by default with these is not to end the process, or cannot be caught.
  const std::set<int> left = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGSTOP, SIGTSTP, SIGTTIN,
                              SIGTTOU, SIGKILL};
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (s > SIGSYS && s < SIGRTMIN) continue;  // the C library's own, for its threads
    SCOPED_TRACE(testing::Message() << s << " " << strsignal(s));
    EXPECT_EQ(lists[s], left.count(s) != 0 ? 0 : 1);
  }
}

// However a run is ended from outside, it leaves either a finished file or nothing. The cases
// are the host's own lists: every signal it handles is sent, the real-time ones at both ends
// and in the middle of their range.
TEST(IntroRun, EveryEndFromOutsideFinishesOrRemovesItsCapture) {
  struct Case {
    int signal_number;
    int exit_code;  // -1: the process is ended by the signal itself
  };
  std::vector<Case> cases;
  for (int s : vpc::stop_signals()) cases.push_back({s, 128 + s});
  // Among them, as a crash would send them, SIGSEGV, SIGBUS and SIGABRT.
  for (int s : vpc::fatal_signals()) {
    const bool realtime = s >= SIGRTMIN && s <= SIGRTMAX;
    if (!realtime || s == SIGRTMIN || s == SIGRTMAX || s == (SIGRTMIN + SIGRTMAX) / 2)
      cases.push_back({s, -1});
  }
  ASSERT_EQ(std::count_if(cases.begin(), cases.end(),
                          [](const Case& c) { return c.signal_number >= SIGRTMIN; }),
            3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.signal_number << " " << strsignal(c.signal_number));
    const std::string dir = test_support::temp_dir();
    auto r = run(INTRO_PATH,
                 {"--headless", "--no-aspect", "--frames", "4000000000", "--record",
                  dir + "/run.gif", "--record", dir + "/run.mkv"},
                 60, 300, c.signal_number);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const auto files = std::distance(std::filesystem::directory_iterator(dir), {});
    if (c.exit_code < 0) {
      EXPECT_EQ(r.killed_by, c.signal_number);
      EXPECT_EQ(files, 0);
      continue;
    }
    const std::string gif = slurp(dir + "/run.gif");
    ASSERT_GT(gif.size(), 6u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');  // the trailer: the file was finished, then renamed into place
    const auto video = test_support::decode_video(dir + "/run.mkv", {});
    EXPECT_TRUE(video.ok) << video.error;
    EXPECT_GT(video.times.size(), 0u);
    EXPECT_EQ(files, 2);
  }
}

// Output that cannot be written is a failure, never a quiet success; captures still finish.
TEST(IntroRun, LostStandardOutputIsAFailure) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    test_support::Stdout out;
  } cases[] = {
      {"credit line to a full disk",
       {"--headless", "--no-aspect", "--keys", "100:esc"},
       test_support::Stdout::full},
      {"help to a full disk", {"--help"}, test_support::Stdout::full},
      {"version to a full disk", {"--version"}, test_support::Stdout::full},
      {"credit line to a closed pipe, recording",
       {"--headless", "--no-aspect", "--keys", "100:esc", "--record", "run.gif"},
       test_support::Stdout::broken_pipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_support::temp_dir();
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "run.gif") a = dir + "/run.gif";
    auto r = run(INTRO_PATH, args, 60, 0, 0, c.out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    for (const auto& f : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(f.path().filename(), "run.gif");  // finished, and no temporary left
  }
}

// A closed standard output is not taken by the recording, where the credit line would land in
// it: one short run, to see the rule is kept before anything opens (the rule itself, for each
// descriptor, is the StandardDescriptors unit test's).
TEST(IntroRun, AClosedStandardOutputIsNotTakenByARecording) {
  const std::string dir = test_support::temp_dir();
  auto r = run(INTRO_PATH, {"--headless", "--keys", "5:esc", "--record", dir + "/run.mkv"}, 60, 0,
               0, test_support::Stdout::closed);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(slurp(dir + "/run.mkv").substr(0, 4), "\x1A\x45\xDF\xA3");  // the EBML header
  const auto video = test_support::decode_video(dir + "/run.mkv", {});
  EXPECT_TRUE(video.ok) << video.error;
}

// A headless run must end: a program that never does is stopped, its files finished, once
// the last frame its keys or screenshots name is well past.
TEST(HeadlessRun, AProgramThatDoesNotEndIsStoppedAfterItsScript) {
  struct Case {
    const char* program;
    const char* keys;
    uint64_t screenshot;  // 0: none
    const char* stopped;
  } cases[] = {
      {INTRO_PATH, "5:a", 0, "stopped after frame 1005"},
      {CYCLER_PATH, "5:space", 0, "stopped after frame 1005"},
      {CYCLER_PATH, "5:space", 1500, "stopped after frame 2500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.screenshot);
    const std::string dir = test_support::temp_dir();
    std::vector<std::string> args{"--headless", "--no-aspect", "--keys", c.keys, "--record",
                                  dir + "/run.gif"};
    if (c.screenshot != 0) {
      args.push_back("--screenshot");
      args.push_back(std::to_string(c.screenshot) + ":" + dir + "/x.png");
    }
    auto r = run(c.program, args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find(c.stopped), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir + "/run.gif").back(), ';');
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}),
              c.screenshot != 0 ? 2 : 1);
    if (c.screenshot != 0) {
      EXPECT_TRUE(read_png(dir + "/x.png").ok);
    }
  }
}

// The intro typed at by a host of our own, in a child process so that the program's state
// starts fresh as it does in a real run.
struct Typing {
  uint64_t frame;
  const char* key;
  bool press;
};

// Returns the child's exit status; `frames` is the last retrace the run reached (400 if the
// program never ended).
int run_with_typing(const std::vector<Typing>& typing, uint64_t& frames) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // The events go straight to the keyboard, so a key can stay held or be let go within the
    // frame, which --keys cannot do.
    test_support::FakeHost host;
    host.frame_limit = 400;
    host.on_retrace = [&typing](uint64_t frame) {
      for (const Typing& t : typing) {
        if (t.frame != frame) continue;
        t.press ? test_support::press_key(t.key) : test_support::release_key(t.key);
      }
    };
    vpc::machine().reset();
    host.run(intro_main);
    const uint64_t seen = host.retraces.empty() ? 0 : host.retraces.back();
    const bool ok = write(pipe_fds[1], &seen, sizeof seen) == sizeof seen &&
                    (host.exit_code < 0 || host.printed == credit_bytes);
    _exit(ok ? (host.exit_code < 0 ? 0 : host.exit_code) : 99);
  }
  close(pipe_fds[1]);
  frames = 0;
  if (read(pipe_fds[0], &frames, sizeof frames) != sizeof frames) frames = 0;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IntroEscCheck, OnlyTheLastScanCodeAtTheCheckCounts) {
  struct Case {
    const char* what;
    std::vector<Typing> typing;
    uint64_t frames;  // where the run ends: 400 unless Esc was seen
  } cases[] = {
      // The keyboard keeps a key down for a frame, so a tap always reaches a check.
      {"a tap in frame 5 is caught in frame 5",
       {{5, "esc", true}, {5, "esc", false}},
       5 + fade_frames},
      {"held from frame 5 is caught in frame 5", {{5, "esc", true}}, 5 + fade_frames},
      {"other keys are ignored",
       {{3, "a", true}, {4, "a", false}, {6, "space", true}, {7, "enter", true}},
       400},
      {"esc then another key in the same frame is missed", {{8, "esc", true}, {8, "a", true}}, 400},
      {"esc held while another key is let go is missed",
       {{8, "a", true}, {9, "esc", true}, {9, "a", false}},
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t frames = 0;
    EXPECT_EQ(run_with_typing(c.typing, frames), 0);
    EXPECT_EQ(frames, c.frames);
  }
}

// A headless run shows its progress on one line while stderr is a terminal, and only then.
TEST(HeadlessRun, ShowsItsProgressOnATerminalOnly) {
  struct Case {
    const char* what;
    bool terminal;
    bool quiet;
  } cases[] = {{"on a terminal", true, false},
               {"on a pipe", false, false},
               {"on a terminal, --quiet", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_support::temp_dir();
    std::string command =
        std::string("'") + INTRO_PATH + "' --headless --frames 1500 --record '" + dir + "/run.gif'";
    if (c.quiet) command += " --quiet";
    // script(1) gives the run a pseudo-terminal and copies what it writes to our pipe.
    const auto start = std::chrono::steady_clock::now();
    const auto r = c.terminal ? run("/usr/bin/script", {"-qec", command, "/dev/null"})
                              : run("/bin/sh", {"-c", command});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string shown = r.out + r.err;
    const bool wanted = c.terminal && !c.quiet;
    if (!wanted) {
      EXPECT_EQ(shown.find("frames/s"), std::string::npos) << shown;
      EXPECT_EQ(r.err, "");
      continue;
    }
    // Redrawn in place: back to the line's start, the figures, the old line's rest erased.
    for (const char* part : {"\rframe ", " frames/s, ", " written, ", "%, ", " left\033[K"})
      EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    size_t redraws = 0;
    for (size_t at = shown.find("frames/s"); at != std::string::npos;
         at = shown.find("frames/s", at + 1))
      ++redraws;
    EXPECT_LE(static_cast<double>(redraws), seconds * 10 + 1);
    // Cleared at the end: nothing of it is left on the terminal.
    const std::string cleared = "\r\033[K";
    ASSERT_GE(shown.size(), cleared.size());
    EXPECT_EQ(shown.substr(shown.size() - cleared.size()), cleared);
  }
}

}  // namespace
