// The emulated PC through the services a program calls: the retrace clock, the keyboard and
// its BIOS queue, interrupt masking, the frame buffer.
#include "virtual_pc.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "pc_services.h"

namespace {

class VirtualPc : public ::testing::Test {
 protected:
  void SetUp() override {
    vpc::machine().reset();
    vpc::machine().host = &host;
  }
  void TearDown() override { vpc::machine().host = nullptr; }

  static void wait_retrace_start() {
    while (port_in(input_status_1_port) & vertical_retrace_bit) {
    }
    while (!(port_in(input_status_1_port) & vertical_retrace_bit)) {
    }
  }
  static void press(const char* name) { test_support::press_key(name); }
  static void release(const char* name) { test_support::release_key(name); }

  test_support::FakeHost host;
};

TEST_F(VirtualPc, EachRetraceWaitPassesExactlyOneRetraceStartOnTheFrameSchedule) {
  for (int i = 0; i < 3; ++i) wait_retrace_start();
  EXPECT_EQ(host.retraces, (std::vector<uint64_t>{1, 2, 3}));
  // Start of retrace k at k frames of 800 x 449 dots; its end two lines later.
  EXPECT_EQ(host.waits,
            (std::vector<uint64_t>{359200, 359200 + 1600, 718400, 718400 + 1600, 1077600}));
  EXPECT_TRUE(vpc::machine().in_retrace);  // still in retrace 3
}

TEST_F(VirtualPc, WorkAfterTheEndOfARetraceShowsInTheNextFrame) {
  // The order of a palette cycler: wait for the retrace to end, work, wait for the next start.
  std::vector<uint64_t> work_frames;
  for (int i = 0; i < 3; ++i) {
    while (port_in(input_status_1_port) & vertical_retrace_bit) {
    }
    work_frames.push_back(vpc::machine().frames_begun);
    EXPECT_FALSE(vpc::machine().in_retrace);
    while (!(port_in(input_status_1_port) & vertical_retrace_bit)) {
    }
  }
  // The work before retrace 1 is in frame 1, and so on: none is lost or doubled.
  EXPECT_EQ(work_frames, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(host.retraces, (std::vector<uint64_t>{1, 2, 3}));
}

TEST_F(VirtualPc, DotsConvertToNanosecondsAt25175MHz) {
  EXPECT_EQ(vpc::dots_to_ns(25'175'000), 1'000'000'000u);
  EXPECT_EQ(vpc::dots_to_ns(vpc::dots_per_frame), 14'268'123u);  // 70.086 Hz
  EXPECT_EQ(vpc::dots_to_ns(vpc::dots_per_frame * 1'000'000), 14'268'123'138'033u);
}

TEST_F(VirtualPc, PortSixtyHoldsTheLastScanCodeOnly) {
  press("esc");
  EXPECT_EQ(port_in(keyboard_data_port), 0x01);
  press("a");
  EXPECT_EQ(port_in(keyboard_data_port), 0x1E);
}

// A key stays down in port 60h for a frame of the clock (two retrace edges) however soon it is
// let go, and what comes after its release waits with it, in order.
TEST_F(VirtualPc, AReleaseWaitsUntilItsKeyHasBeenDownForAFrame) {
  struct Case {
    const char* what;
    const char* script;  // p/r: press/release esc, a: press a, |: the clock passes an edge
    const char* seen;    // port 60h after each step, as hex digit pairs
  } cases[] = {
      {"a tap", "pr||",
       "010101"
       "81"},
      {"a tap, then another key", "pra||",
       "01010101"
       "1E"},
      {"a key held past a frame goes up at once", "p||r",
       "010101"
       "81"},
      {"a release after one edge waits for the next", "p|r|",
       "010101"
       "81"},
      {"a release with no press before it", "r", "81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vpc::machine().reset();
    std::string seen;
    for (const char* s = c.script; *s != '\0'; ++s) {
      if (*s == 'p') press("esc");
      if (*s == 'r') release("esc");
      if (*s == 'a') press("a");
      if (*s == '|') vpc::machine().advance_to_next_edge();
      char hex[3];
      snprintf(hex, sizeof hex, "%02X", port_in(keyboard_data_port));
      seen += hex;
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(VirtualPc, BiosQueueHoldsFifteenKeystrokesInOrderAndDropsTheRest) {
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                         "j", "k", "l", "m", "n", "o", "p", "q"};
  for (const char* n : names) press(n);
  EXPECT_EQ(vpc::machine().keyboard.queued(), 15);
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());  // checking leaves it queued
    const uint16_t k = read_key();
    EXPECT_EQ(k & 0xFF, static_cast<uint8_t>(names[i][0]));
  }
  EXPECT_FALSE(key_waiting());
}

TEST_F(VirtualPc, KeystrokesCarryScanCodeAndCharacter) {
  struct Case {
    const char* name;
    uint16_t keystroke;
  } cases[] = {{"esc", 0x011B},       {"space", 0x3920}, {"enter", 0x1C0D}, {"tab", 0x0F09},
               {"backspace", 0x0E08}, {"z", 0x2C7A},     {"7", 0x0837},     {"f1", 0x3B00},
               {"up", 0x4800},        {"right", 0x4D00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.name);
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), c.keystroke);
  }
  press("f12");  // reaches port 60h, not the original BIOS queue
  EXPECT_EQ(port_in(keyboard_data_port), 0x58);
  EXPECT_FALSE(key_waiting());
}

TEST_F(VirtualPc, MaskedInterruptsHoldKeyEventsUntilUnmasked) {
  mask_interrupts();
  press("esc");
  release("esc");
  press("space");
  EXPECT_EQ(port_in(keyboard_data_port), 0x00);
  EXPECT_FALSE(key_waiting());
  unmask_interrupts();
  EXPECT_EQ(port_in(keyboard_data_port), 0x01);  // the release waits a frame, and Space with it
  EXPECT_EQ(read_key(), 0x011B);
  EXPECT_EQ(read_key(), 0x3920);
  EXPECT_EQ(port_in(keyboard_data_port), 0x39);
}

TEST_F(VirtualPc, ReadKeyWithAnEmptyQueueWaitsRetraceByRetrace) {
  host.on_retrace = [](uint64_t frame) {
    if (frame == 3) press("x");  // no key to give until retrace 3 begins
  };
  EXPECT_EQ(read_key(), 0x2D78);
  EXPECT_EQ(host.retraces.back(), 3u);
}

TEST_F(VirtualPc, VramMoveCopiesAscendingByteByByte) {
  for (int i = 0; i < 8; ++i)
    vram_write(static_cast<uint16_t>(100 + i), static_cast<uint8_t>(i + 1));
  vram_move(98, 100, 8);  // downwards: a plain move
  EXPECT_EQ(vram_read(98), 1);
  EXPECT_EQ(vram_read(105), 8);
  vram_write(200, 7);
  vram_write(201, 9);
  vram_move(202, 200, 6);  // upwards, overlapping: the pattern repeats as REP MOVSB's does
  for (int i = 0; i < 8; ++i) EXPECT_EQ(vram_read(static_cast<uint16_t>(200 + i)), i % 2 ? 9 : 7);
}

TEST_F(VirtualPc, PrintStopsBeforeTheDollarAndExitEndsWithTheCode) {
  host.run([] {
    set_video_mode(text_mode_03h);
    dos_print("\r\nhello$ not this");
    dos_exit(0);
  });
  EXPECT_EQ(host.printed, "\r\nhello");
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.modes, (std::vector<uint8_t>{0x03}));
}

}  // namespace
