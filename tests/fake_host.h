// A host for the in-process emulated PC that a test controls: it records what the program asks
// of it, lets the test act as each retrace begins, and turns the program's exit into a return.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "virtual_pc.h"

namespace test_support {

class FakeHost : public vpc::MachineHost {
 public:
  // Called as each retrace begins, before the program runs on.
  std::function<void(uint64_t frame)> on_retrace;
  // Where non-zero, a run stops as retrace frame_limit + 1 would begin.
  uint64_t frame_limit = 0;

  std::vector<uint64_t> waits;     // the dots the clock was run to
  std::vector<uint64_t> retraces;  // the retraces begun
  std::vector<uint8_t> modes;      // video modes set
  std::string printed;
  int exit_code = -1;  // the program's return code; -1 while it has not exited
  uint64_t exit_frame = 0;

  // Installs this host on the machine and runs `entry` until it exits or reaches the limit.
  void run(void (*entry)());

  void wait_for(uint64_t dot) override { waits.push_back(dot); }
  void retrace_begins(uint64_t frame) override;
  void poll() override {}
  void video_mode_set(uint8_t mode) override { modes.push_back(mode); }
  void print(const char* bytes, size_t count) override { printed.append(bytes, count); }
  [[noreturn]] void exit_program(uint8_t code) override;

 private:
  jmp_buf end_of_run_;
  bool running_ = false;
};

// Key events as the keyboard sends them, by their --keys names.
void press_key(const char* name);
void release_key(const char* name);

}  // namespace test_support
