// The emulated PC through the services a program calls: the retrace clock, the keyboard and
// its BIOS queue, interrupt masking, the frame buffer.
#include "virtual_pc.h"

#include <gtest/gtest.h>
#include <setjmp.h>

#include <vector>

#include "key_names.h"
#include "pc_services.h"

namespace {

// Records what the machine asks of its host; keys can be fed in at chosen retraces.
class RecordingHost : public vpc::MachineHost {
 public:
  std::vector<uint64_t> waits;
  std::vector<uint64_t> retraces;
  std::vector<uint8_t> modes;
  std::string printed;
  int exit_code = -1;
  jmp_buf exit_jump;

  void wait_for(uint64_t dot) override { waits.push_back(dot); }
  void retrace_begins(uint64_t frame) override { retraces.push_back(frame); }
  void poll() override {}
  void video_mode_set(uint8_t mode) override { modes.push_back(mode); }
  void print(const char* bytes, size_t count) override { printed.append(bytes, count); }
  void exit_program(uint8_t code) override {
    exit_code = code;
    longjmp(exit_jump, 1);
  }
};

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
  static void press(const char* name) {
    vpc::machine().keyboard.event(vpc::press_event(*vpc::find_key(name)));
  }
  static void release(const char* name) {
    vpc::machine().keyboard.event(vpc::release_event(*vpc::find_key(name)));
  }

  RecordingHost host;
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
  release("esc");
  EXPECT_EQ(port_in(keyboard_data_port), 0x81);  // a press and release both missed
  press("a");
  EXPECT_EQ(port_in(keyboard_data_port), 0x1E);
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
    release(c.name);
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
  EXPECT_EQ(port_in(keyboard_data_port), 0x39);
  EXPECT_EQ(read_key(), 0x011B);
  EXPECT_EQ(read_key(), 0x3920);
}

TEST_F(VirtualPc, ReadKeyWithAnEmptyQueueWaitsRetraceByRetrace) {
  // This host has no key to give until retrace 3 begins.
  class KeyLater : public RecordingHost {
    void retrace_begins(uint64_t frame) override {
      RecordingHost::retrace_begins(frame);
      if (frame == 3) vpc::machine().keyboard.event(vpc::press_event(*vpc::find_key("x")));
    }
  } later;
  vpc::machine().host = &later;
  EXPECT_EQ(read_key(), 0x2D78);
  EXPECT_EQ(later.retraces.back(), 3u);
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
  if (setjmp(host.exit_jump) == 0) {
    set_video_mode(text_mode_03h);
    dos_print("\r\nhello$ not this");
    dos_exit(0);
  }
  EXPECT_EQ(host.printed, "\r\nhello");
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_EQ(host.modes, (std::vector<uint8_t>{0x03}));
}

}  // namespace
