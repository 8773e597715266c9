// A long recording stopped from outside: the first Ctrl+C or SIGTERM finishes every file within
// a few seconds of encoding (the recording's own figures say how far behind the encoders were),
// saying so on a terminal; a second one abandons the files at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "video_decode.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run of the intro recording into `dir`, its standard error a terminal (a pseudo-terminal
// whose other end the test reads) or a file.
struct LongRun {
  pid_t pid = -1;
  int terminal = -1;  // the test's end of the pseudo-terminal
  std::string said;   // what the run wrote to standard error so far
  std::string err_file;

  LongRun(const std::string& dir, const std::string& video, bool on_terminal) {
    std::string slave;
    if (on_terminal) {
      terminal = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return;
      slave = ptsname(terminal);
      fcntl(terminal, F_SETFL, O_NONBLOCK);
    }
    err_file = test_support::temp_dir() + "/stderr.txt";
    pid = fork();
    if (pid != 0) return;
    // The signals as a terminal's program has them, whatever the test runner left ignored.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const int err = on_terminal ? open(slave.c_str(), O_RDWR | O_NOCTTY)
                                : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) _exit(126);
    dup2(err, 2);
    setenv("DEMOS_VIDEO_FIGURES", "1", 1);
    execl(INTRO_PATH, INTRO_PATH, "--headless", "--frames", "100000000", "--record",
          (dir + "/" + video).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  void read_terminal() {
    if (terminal < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(terminal, buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(n));
  }
  // Waits, reading what the run says, until `ready` or the run has ended; false if it ended.
  template <typename Ready>
  bool wait_until(Ready ready) {
    const auto give_up = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < give_up) {
      read_terminal();
      if (ready()) return true;
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling, not pacing
    }
    return false;
  }
  int wait_for_exit() {
    int status = 0;
    for (;;) {
      read_terminal();
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    read_terminal();
    if (terminal < 0) {
      FILE* f = fopen(err_file.c_str(), "r");
      char buffer[4096];
      size_t n;
      while (f != nullptr && (n = fread(buffer, 1, sizeof buffer, f)) > 0) said.append(buffer, n);
      if (f != nullptr) fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  ~LongRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }
};

// The frames encoded, as the progress line last said: some seconds in, the encoders' rate is
// known and the run is as far ahead of them as it is ever let be.
uint64_t frames_encoded(const std::string& said) {
  const size_t at = said.rfind("\rframe ");
  return at == std::string::npos ? 0 : strtoull(said.c_str() + at + 7, nullptr, 10);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "hurried with W frames waiting of L": what waited for the encoders when the stop came, and the
// most that the rate measured so far lets wait.
bool hurried_figures(const std::string& said, int& waiting, int& lead) {
  const size_t at = said.find("hurried with ");
  return at != std::string::npos &&
         sscanf(said.c_str() + at, "hurried with %d frames waiting of %d", &waiting, &lead) == 2;
}

TEST(RecordedRunStopped, TheFirstStopFinishesTheFileWithinAFewSecondsOfEncoding) {
  const struct {
    int signal_number;
    const char* video;
  } cases[] = {{SIGTERM, "run.webm"}, {SIGINT, "run.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    const std::string dir = test_support::temp_dir();
    LongRun run(dir, c.video, true);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.wait_until([&] { return frames_encoded(run.said) > 3000; })) << run.said;
    kill(run.pid, c.signal_number);
    const auto stopped = Clock::now();
    EXPECT_EQ(run.wait_for_exit(), 128 + c.signal_number) << run.said;
    const double took = seconds_since(stopped);
    // The rule, by the recording's own clock: no more frames waited than its encoders take a
    // few seconds to encode at the rate they had shown.
    int waiting = -1, lead = -1;
    ASSERT_TRUE(hurried_figures(run.said, waiting, lead)) << run.said;
    EXPECT_GE(waiting, 0);
    EXPECT_LE(waiting, lead);
    // And the outcome, with room for a busy machine: minutes before.
    EXPECT_LT(took, 90) << run.said;
    RecordProperty(std::string("seconds_to_exit_") + c.video, std::to_string(took));
    printf("%s: %.1f s from the signal to the exit, %d frames waiting of %d\n", c.video, took,
           waiting, lead);
    const auto video = test_support::decode_video(dir + "/" + c.video, {});
    EXPECT_TRUE(video.ok) << video.error;
    EXPECT_GT(video.times.size(), 350u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  }
}

TEST(RecordedRunStopped, ASecondStopAbandonsTheFilesAtOnce) {
  const std::string dir = test_support::temp_dir();
  LongRun run(dir, "run.webm", true);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.wait_until([&] { return frames_encoded(run.said) > 3000; })) << run.said;
  kill(run.pid, SIGINT);
  // On a terminal the run says what it is doing; then the second Ctrl+C.
  const std::string finishing = "finishing " + dir + "/run.webm \u2026";
  ASSERT_TRUE(run.wait_until([&] { return run.said.find(finishing) != std::string::npos; }))
      << run.said;
  kill(run.pid, SIGINT);
  EXPECT_EQ(run.wait_for_exit(), 130) << run.said;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
