// The disk-too-slow rule on made-up write times: said once, when the writes have taken half the
// time since the first began or more, judged over a second at least.
#include "file_access.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t ms = 1'000'000;

struct Write {
  int64_t start_ms, end_ms;
};

TEST(WriteTimer, ADiskThatSpendsMoreThanHalfTheTimeWritingIsSaidOnce) {
  const struct {
    const char* what;
    std::vector<Write> writes;
    int said_at;  // the write after which it is said; -1: never
  } cases[] = {
      {"quick writes", {{0, 1}, {100, 101}, {1000, 1001}, {2000, 2002}}, -1},
      {"three slow writes", {{0, 700}, {700, 1400}, {1400, 2100}, {2100, 2800}}, 1},
      {"slow, but under a second in all", {{0, 300}, {300, 600}, {600, 900}}, -1},
      {"a quarter of the time", {{0, 100}, {500, 600}, {1000, 1100}, {1500, 1600}}, -1},
      {"half the time, over a second", {{0, 250}, {750, 1000}}, 1},
      {"slow after a quick start", {{0, 1}, {1000, 1001}, {1001, 2500}, {2500, 4000}}, 2},
      {"once slow, said once", {{0, 2000}, {2000, 4000}, {4000, 6000}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vpc::WriteTimer timer;
    int said = -1, times = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      if (timer.too_slow(c.writes[i].start_ms * ms, c.writes[i].end_ms * ms)) {
        if (said < 0) said = static_cast<int>(i);
        ++times;
      }
    }
    EXPECT_EQ(said, c.said_at);
    EXPECT_LE(times, 1);
  }
}

TEST(WriteTimer, GivesTheShareAndTheTimeItJudged) {
  vpc::WriteTimer timer;
  EXPECT_FALSE(timer.too_slow(0, 200 * ms));
  EXPECT_TRUE(timer.too_slow(400 * ms, 1600 * ms));
  EXPECT_DOUBLE_EQ(timer.share(), 1400.0 / 1600);
  EXPECT_DOUBLE_EQ(timer.seconds(), 1.6);
}

}  // namespace
