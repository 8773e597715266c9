// When frames are shown: the retrace clock's inverse, and the rule over made-up displays.
#include "frame_pacing.h"

#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

namespace {

using vpc::FramePacer;
using vpc::retrace_time;
using vpc::retraces_begun_by;

TEST(FramePacing, RetracesBegunByIsTheExactInverseOfTheRetraceTimes) {
  // Up to two billion frames (ten months), past where the time times 1007 leaves 64 bits.
  for (uint64_t k : {1ull, 2ull, 1006ull, 1007ull, 70'086ull, 123'456'789ull, 2'000'000'000ull}) {
    const auto t = static_cast<uint64_t>(retrace_time(k, 0));
    EXPECT_EQ(retraces_begun_by(t), k) << k;
    EXPECT_EQ(retraces_begun_by(t - 1), k - 1) << k;
  }
  EXPECT_EQ(retraces_begun_by(0), 0u);
  EXPECT_EQ(vpc::frame_for_refresh(-5, 0), 0u);
}

// The rule itself, pinned frame by frame: a refresh shows the frame whose retrace last began at
// or before it, however near the next one is (retrace k begins at k x 14,268,122.6 ns, to the
// nanosecond as dots_to_ns gives it). Taking the nearest retrace, or the next, fails here.
TEST(FramePacing, EachRefreshShowsTheFrameWhoseRetraceLastBeganBeforeIt) {
  const int64_t origin = 5'000'000'000;
  const struct {
    int64_t since_origin;  // when the refresh comes
    uint64_t frame;
  } table[] = {
      {-1, 0},  // before the clock starts
      {0, 0},   // retrace 0 begins
      {1'000'000, 0},
      {10'000'000, 0},  // nearer retrace 1 (14.27 ms) than retrace 0
      {14'268'122, 0},  // a nanosecond before retrace 1
      {14'268'123, 1},  // retrace 1 begins
      {28'536'245, 1},
      {28'536'246, 2},
      {40'000'000, 2},  // nearer retrace 3 (42.80 ms)
      {71'340'615, 5},
      {85'608'737, 5},                   // a nanosecond before retrace 6
      {998'768'618, 69},                 // a nanosecond before retrace 70
      {1'013'036'742, 71},               // retrace 71 begins
      {1'013'036'742 + 14'000'000, 71},  // 0.27 ms before retrace 72
  };
  for (const auto& row : table)
    EXPECT_EQ(vpc::frame_for_refresh(origin + row.since_origin, origin), row.frame)
        << row.since_origin << " ns after the origin";
}

// The pacer on a 60 Hz display seen exactly on time: the picture put up after each refresh is
// for the next one, so it is chosen a period and the margin (2 ms) before it, which is 2 ms
// before the refresh just seen. Frame by frame, as the rule gives it: every sixth or seventh
// frame is never shown (75 and 82), and where the nearest retrace would be taken, a frame
// later in six of these twelve.
TEST(FramePacing, PacerPutsUpTheFrameTheRuleGivesForEachRefresh) {
  const double period = 1e9 / 60;
  const int64_t phase = 3'300'000;
  FramePacer pacer(60);
  const uint64_t want[] = {70, 71, 72, 73, 74, 76, 77, 78, 79, 80, 81, 83};
  std::vector<uint64_t> got;
  for (int i = 0; i < 72; ++i) {
    const uint64_t frame = pacer.refresh_seen(phase + llround(i * period), 0);
    if (i >= 60) got.push_back(frame);
  }
  EXPECT_EQ(got, std::vector<uint64_t>(std::begin(want), std::end(want)));
}

// A display refreshing every `period` ns from `phase`; the host sees refresh i a little late,
// by up to 1.5 ms and now and then by 30% of a period, and puts up the picture for refresh
// i + 1. Returns the frame each refresh shows, from the second second on (the first is for
// learning the display's rate from `nominal_hz`, the whole hertz the system reports).
std::vector<uint64_t> frames_on_a_display(double hz, double nominal_hz, double seconds) {
  const double period = 1e9 / hz;
  const double phase = 3.3e6;
  FramePacer pacer(nominal_hz);
  uint32_t seed = 12345;
  std::vector<uint64_t> shown;
  for (int i = 0; i < hz * seconds; ++i) {
    seed = seed * 1664525u + 1013904223u;
    double late = (seed >> 8) % 1500 * 1000.0;
    if (i % 29 == 7) late = 0.3 * period;
    const uint64_t next = pacer.refresh_seen(llround(phase + i * period + late), 0);
    if (i + 1 >= hz) shown.push_back(next);
  }
  EXPECT_NEAR(pacer.clock().period_ns(), period, period * 1e-4) << hz;
  return shown;
}

// How many refreshes each frame was on the screen, leaving out the first and last shown, which
// the sample cuts; frames never shown count 0.
std::vector<int> holds_of(const std::vector<uint64_t>& shown) {
  std::vector<int> holds(shown.back() - shown.front() + 1, 0);
  for (uint64_t f : shown) ++holds[f - shown.front()];
  return std::vector<int>(holds.begin() + 1, holds.end() - 1);
}

TEST(FramePacing, EachFrameIsHeldTheRefreshesTheTwoRatesGiveInAnEvenPattern) {
  const double f = 70.086303;  // the retrace rate: 25.175 MHz / (800 x 449)
  struct Display {
    double hz, nominal_hz;
    int common, rare;  // the usual hold, and the other one
  };
  // The rare hold's share follows from the rates: at 60 Hz, 70.086 - 60 frames a second are
  // never shown; at 120 Hz, 120 - 70.086 frames a second are held twice, the rest once.
  const Display displays[] = {
      {60, 60, 1, 0},   {59.94, 60, 1, 0}, {75, 75, 1, 2},
      {120, 120, 2, 1}, {144, 144, 2, 3},  {2 * f, 140, 2, -1},
  };
  for (const Display& d : displays) {
    const double seconds = 30;
    const std::vector<int> holds = holds_of(frames_on_a_display(d.hz, d.nominal_hz, seconds + 1));
    const std::string name = std::to_string(d.hz) + " Hz";
    std::map<int, int> count;
    for (int h : holds) ++count[h];
    for (const auto& [hold, n] : count)
      EXPECT_TRUE(hold == d.common || hold == d.rare) << name << ": held " << hold << " x" << n;
    if (d.rare < 0) continue;  // at exactly twice the rate every frame is held twice
    // Frames a second with the rare hold, and so how many frames apart they come.
    const double longer = d.hz - f * std::min(d.common, d.rare);  // held the longer of the two
    const double rare_rate = d.rare > d.common ? longer : f - longer;
    EXPECT_NEAR(count[d.rare], rare_rate * seconds, 2) << name;
    const double spacing = f / rare_rate;
    int last = -1;
    for (int i = 0; i < static_cast<int>(holds.size()); ++i) {
      if (holds[i] != d.rare) continue;
      if (last >= 0) {
        EXPECT_TRUE(i - last == floor(spacing) || i - last == ceil(spacing))
            << name << ": frames " << last << " and " << i << " apart, every " << spacing;
      }
      last = i;
    }
  }
}

TEST(FramePacing, AtSixtyHertzNoTwoDropsAreAdjacent) {
  for (double hz : {60.0, 59.94}) {
    const std::vector<uint64_t> shown = frames_on_a_display(hz, 60, 20);
    for (size_t i = 1; i < shown.size(); ++i) {
      const uint64_t step = shown[i] - shown[i - 1];
      EXPECT_TRUE(step == 1 || step == 2) << hz << " Hz, refresh " << i << ": " << step;
      if (i >= 2) {
        EXPECT_FALSE(step == 2 && shown[i - 1] - shown[i - 2] == 2) << hz << " Hz, " << i;
      }
    }
  }
}

// A variable-refresh display refreshes when given a picture: the host gives frame k at its
// retrace time, a fixed delay after and up to a millisecond later still; the rule, applied as
// far behind, shows each frame exactly once.
TEST(FramePacing, OnVariableRefreshEachFrameIsShownOnce) {
  const int64_t delay = 2'000'000;
  const int64_t origin = 987'654'321;
  uint32_t seed = 7;
  for (uint64_t k = 1; k <= 5000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const int64_t refresh = retrace_time(k, origin) + delay + (seed >> 8) % 1'000'000;
    ASSERT_EQ(vpc::frame_for_refresh(refresh - delay, origin), k);
  }
}

}  // namespace

namespace {

using vpc::PresentProbe;
using Verdict = PresentProbe::Verdict;

// The times presents given back to back return: each takes `took` ns of its own (drawing) and,
// where they wait, returns at the next refresh of a 60 Hz display after that; a little late
// by up to `jitter` ns (a busy host), every `missed`th a refresh later still, and the first
// `settling` after `settle` ns more (the window mapped, a switch to fullscreen).
struct Presents {
  bool wait;
  double took, jitter = 0;
  int missed = 0;
  int settling = 0;
  double settle = 0;
};

std::vector<int64_t> present_times(const Presents& p, int n) {
  const double period = 1e9 / 60;
  std::vector<int64_t> times;
  double t = 5'123'456;
  uint32_t seed = 99;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    t += p.took + (i < p.settling ? p.settle : 0);
    if (p.wait) t = ceil(t / period) * period;
    if (p.missed > 0 && i % p.missed == p.missed - 1) t += period;
    times.push_back(
        llround(t + (p.jitter > 0 ? (seed >> 8) % static_cast<uint32_t>(p.jitter) : 0)));
  }
  return times;
}

TEST(PresentProbe, TellsWhetherPresentsWaitForTheRefresh) {
  const struct {
    const char* name;
    Presents presents;
    Verdict want;
  } table[] = {
      {"waiting", {true, 300'000}, Verdict::waiting},
      {"waiting, slow to draw", {true, 9'000'000}, Verdict::waiting},
      {"waiting, jittered by 1.5 ms, every 5th a refresh late",
       {true, 300'000, 1'500'000, 5},
       Verdict::waiting},
      {"waiting, after a switch to fullscreen (3 presents 200 ms late)",
       {true, 300'000, 500'000, 0, 3, 200'000'000},
       Verdict::waiting},
      {"not waiting", {false, 50'000}, Verdict::not_waiting},
      {"not waiting, jittered", {false, 50'000, 1'500'000}, Verdict::not_waiting},
      // Slow presents that do not wait come a period apart, but go round it.
      {"not waiting, each 20.3 ms", {false, 20'300'000}, Verdict::not_waiting},
      {"not waiting, after a switch to fullscreen",
       {false, 3'000'000, 0, 0, 3, 200'000'000},
       Verdict::not_waiting},
  };
  for (const auto& row : table) {
    PresentProbe probe(60);
    const std::vector<int64_t> times = present_times(row.presents, PresentProbe::presents);
    for (int i = 0; i + 1 < PresentProbe::presents; ++i)
      ASSERT_EQ(probe.returned(times[static_cast<size_t>(i)]), Verdict::undecided)
          << row.name << ", present " << i;
    EXPECT_EQ(probe.returned(times.back()), row.want) << row.name;
    EXPECT_EQ(probe.returned(times.back() + 1), row.want) << row.name << ": decided once";
  }
}

TEST(QuickPresents, PresentsThatStopWaitingLeaveTheRefreshPath) {
  const struct {
    const char* name;
    Presents before, after;
    // The present after the change that leaves, or -1: none of 100. The first after it comes a
    // refresh after the last that waited, and the 24th quick one after that leaves.
    int leaves_at;
  } table[] = {
      {"waiting throughout", {true, 300'000, 1'000'000}, {true, 300'000, 1'000'000}, -1},
      {"no longer waiting (a compositor that stopped throttling)",
       {true, 300'000},
       {false, 100'000},
       PresentProbe::presents},
      {"no longer waiting, jittered",
       {true, 300'000},
       {false, 100'000, 50'000},
       PresentProbe::presents},
      // Each now and then a refresh apart starts the count again.
      {"quick, every 20th waiting", {true, 300'000}, {false, 100'000, 0, 20}, -1},
  };
  for (const auto& row : table) {
    vpc::QuickPresents quick(60);
    int64_t last = 0;
    for (int64_t t : present_times(row.before, 50)) {
      ASSERT_FALSE(quick.returned(t)) << row.name << ": before the change";
      last = t;
    }
    int left = -1;
    const std::vector<int64_t> after = present_times(row.after, 100);
    for (int i = 0; i < 100 && left < 0; ++i)
      if (quick.returned(last + 16'666'667 + after[static_cast<size_t>(i)] - after[0])) left = i;
    EXPECT_EQ(left, row.leaves_at) << row.name;
  }
}

}  // namespace
