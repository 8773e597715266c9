// The progress line by a clock of the test's: it counts the frames the recordings have done
// (encoded), not those the program has shown, and gives the time left at the rate they are
// done; finishing, it says which files it is finishing.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint64_t fake_now_ns = 0;
uint64_t fake_clock() {
  return fake_now_ns;
}
uint64_t fake_bytes() {
  return 3 * 1024 * 1024 / 2;
}

// What was drawn on the made-up terminal, the escape codes left in.
struct Terminal {
  FILE* file = tmpfile();
  ~Terminal() { fclose(file); }
  std::string text() {
    fflush(file);
    std::string all;
    rewind(file);
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    return all;
  }
};

constexpr uint64_t second = 1'000'000'000;

TEST(ProgressLine, CountsTheFramesEncodedAndTheirRate) {
  const struct {
    uint64_t shown;    // frames the program has shown
    uint64_t encoded;  // of those, encoded and written
    uint64_t at_ns;
    const char* line;
  } cases[] = {
      // The program races ahead into the frame store; the line goes by the encoders.
      {2560, 100, 1 * second, "\rframe 100, 100 frames/s, 1.5 MiB written, 3%, 0:29 left\033[K"},
      {2816, 300, 2 * second, "\rframe 300, 150 frames/s, 1.5 MiB written, 10%, 0:18 left\033[K"},
      {3072, 3000, 20 * second, "\rframe 3000, 150 frames/s, 1.5 MiB written, 100%, 0:00 left\033[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + 1);
    Terminal terminal;
    fake_now_ns = 0;
    vpc::ProgressLine line(terminal.file, 3000, true, 0, fake_clock, fake_bytes);
    line.done_by([&](uint64_t frame) { return std::min(frame, c.encoded); });
    fake_now_ns = c.at_ns;
    line.frame_begun(c.shown / 256 * 256);
    EXPECT_EQ(terminal.text(), c.line);
  }
}

TEST(ProgressLine, IsRedrawnTenTimesASecondAtMostAndClearedAtTheEnd) {
  Terminal terminal;
  fake_now_ns = 0;
  vpc::ProgressLine line(terminal.file, 0, true, 0, fake_clock, fake_bytes);
  uint64_t done = 0;
  line.done_by([&](uint64_t) { return done; });
  int drawn = 0;
  std::string before;
  // A thousand frame starts over a second by the made-up clock.
  for (uint64_t f = 1; f <= 256 * 1000; ++f) {
    fake_now_ns = f * second / (256 * 1000);
    done = f / 2;
    line.frame_begun(f);
    const std::string now = terminal.text();
    drawn += now != before;
    before = now;
  }
  EXPECT_EQ(drawn, 10);
  line.clear();
  const std::string all = terminal.text();
  EXPECT_EQ(all.substr(all.size() - 4), "\r\033[K");
}

TEST(ProgressLine, FinishingSaysWhichFilesAndTheTimeLeftAtTheEncodersRate) {
  Terminal terminal;
  fake_now_ns = 0;
  vpc::ProgressLine line(terminal.file, 0, true, 0, fake_clock, fake_bytes);
  uint64_t done = 400;
  line.done_by([&](uint64_t frame) { return std::min(frame, done); });
  fake_now_ns = 4 * second;  // 100 frames a second so far; the run showed 700
  line.finishing(700, "a.webm, b.mp4");
  EXPECT_EQ(terminal.text(),
            "\rfinishing a.webm, b.mp4 \u2026 frame 400, 100 frames/s, 1.5 MiB written, 57%, "
            "0:03 left\033[K");
}

}  // namespace
