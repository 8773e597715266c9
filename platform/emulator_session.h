// One run of a program on the emulated PC: it keeps the machine's clock, feeds it keys, takes
// the pictures asked for, and ends the run.
#pragma once

#include <setjmp.h>
#include <signal.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "host_options.h"
#include "virtual_pc.h"

namespace vpc {

// The picture of one frame: what the frame buffer and the DAC hold as its retrace begins.
struct FrameImage {
  uint64_t frame = 0;
  uint8_t pixels[frame_bytes];
  uint8_t dac[dac_bytes];
};

// Sees every frame as its retrace begins (a GIF recorder, say). Runs on the program's thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Returns false with `error` set if the frame could not be taken; the run then fails.
  virtual bool take(const Vga& vga, uint64_t frame, std::string& error) = 0;
  // The run is over; complete the output. Returns false with `error` set if that failed.
  virtual bool finish(std::string& error) = 0;
};

// A real-time screen and keyboard. Called from the program's thread; the implementation
// owns its own threads.
class Display {
 public:
  virtual ~Display() = default;
  // The picture of the retrace that has just begun.
  virtual void show(const FrameImage& image) = 0;
  // Text mode: the graphics screen goes away.
  virtual void end_graphics() = 0;
  // The next key event typed since the last call, if any.
  virtual bool next_key_event(KeyEvent& event) = 0;
  // The user has closed the window.
  virtual bool closed() = 0;
};

class Session final : public MachineHost {
 public:
  // Set from a signal handler (SIGINT, SIGTERM): the run ends at the program's next service
  // call, as cleanly as any other end, with status 128 + the signal's number.
  static volatile sig_atomic_t stop_signal;

  // With no display the run is headless: a virtual clock as fast as the machine goes.
  Session(const HostOptions& options, const char* program, Display* display);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The one sink that sees every frame, or none.
  void set_sink(FrameSink* sink) { sink_ = sink; }

  // Runs `entry` on this thread to the end of the run and returns the exit status for the
  // process: the program's return code, or non-zero where the run failed.
  int run(void (*entry)());

  uint64_t frames_seen() const { return machine_->frames_begun; }

  // MachineHost
  void wait_for(uint64_t dot) override;
  void retrace_begins(uint64_t frame) override;
  void poll() override;
  void video_mode_set(uint8_t mode) override;
  void print(const char* bytes, size_t count) override;
  [[noreturn]] void exit_program(uint8_t code) override;
  bool keystroke_may_come() override;

 private:
  [[noreturn]] void end_run(int status);
  void check_screenshots();

  const HostOptions& options_;
  const char* program_ = nullptr;
  Display* display_ = nullptr;
  FrameSink* sink_ = nullptr;
  Machine* machine_ = nullptr;
  std::unique_ptr<FrameImage> image_;  // the window's copy of the latest frame
  size_t next_key_ = 0;
  const KeyInfo* held_key_[8] = {};  // keys pressed as the last retrace began
  int held_count_ = 0;
  uint64_t start_ns_ = 0;
  int status_ = 0;
  jmp_buf end_of_run_ = {};
};

}  // namespace vpc
