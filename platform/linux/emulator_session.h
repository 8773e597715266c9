// One run of a program on the emulated PC: it keeps the machine's clock, feeds it keys, takes
// the pictures asked for, and ends the run.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "frame_sink.h"
#include "host_options.h"
#include "program_entry.h"
#include "progress_line.h"
#include "virtual_pc.h"

namespace vpc {

// A real-time screen's keyboard and window. Called from the program's thread; the
// implementation owns its own threads. Its picture comes to it as a FrameSink.
class Display {
 public:
  virtual ~Display() = default;
  // Text mode: the graphics screen goes away.
  virtual void end_graphics() = 0;
  // The next key event typed since the last call, if any.
  virtual bool next_key_event(KeyEvent& event) = 0;
  // The user has closed the window.
  virtual bool closed() = 0;
  // Dot 0 of the retrace clock fell at `origin_ns` of the monotonic clock: retrace k begins at
  // origin_ns + dots_to_ns(k * dots_per_frame). Told at the start and whenever the clock takes
  // up from now after falling far behind; frames taken after the call follow the new origin.
  virtual void retrace_clock(uint64_t origin_ns) = 0;
};

class Session final : public MachineHost {
 public:
  // A headless run without --frames is stopped this many frames after the last frame its
  // options name (a key or a screenshot), if the program has not ended by then.
  static constexpr uint64_t frames_allowed_after_script = 1000;
  // A real-time clock further behind than this (a stopped process, a suspended machine) takes
  // up from now.
  static constexpr uint64_t max_lag_ns = 250'000'000;

  // Set from a signal handler (SIGINT, SIGTERM, SIGHUP): the run ends at the program's next
  // service call, as cleanly as any other end, with status 128 + the signal's number; the
  // recordings are told to hurry, and so are recordings finishing when it comes.
  static std::atomic<int> stop_signal;

  // With no display the run is headless: a virtual clock as fast as the machine goes.
  Session(const HostOptions& options, const char* program, Display* display);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each sink sees every frame as its retrace begins, in the order they were added.
  void add_sink(FrameSink* sink) { sinks_.push_back(sink); }

  // Runs `entry` on this thread to the end of the run and returns the exit status for the
  // process: the program's return code, or non-zero where the run failed.
  int run(ProgramEntry entry);

  // MachineHost
  void wait_for(uint64_t dot) override;
  void retrace_begins(uint64_t frame) override;
  void poll() override;
  void video_mode_set(uint8_t mode) override;
  void print(const char* bytes, size_t count) override;
  [[noreturn]] void exit_program(uint8_t code) override;

 private:
  // Why the run ended, for the message printed once it is over.
  enum class End { program, frame_limit, closed, signal, failed, no_end };

  // The jump back to run(). Nothing with a destructor may be alive in the caller's frame.
  [[noreturn]] void end_run(End why, int status);
  // The least any sink has done of the frames up to `frame` (FrameSink::frames_done).
  uint64_t frames_done(uint64_t frame) const;
  // Hands the frame to every sink; false (with failure_ set) if one failed.
  bool show(uint64_t frame);
  // After the jump: completes the captures and reports what went wrong.
  void finish_run();
  void report(const std::string& message);

  const HostOptions& options_;
  const char* program_ = nullptr;
  Display* display_ = nullptr;
  std::vector<FrameSink*> sinks_;
  Machine* machine_ = nullptr;
  size_t next_key_ = 0;
  // options_.keys[held_begin_, held_end_) went down as the last retrace began.
  size_t held_begin_ = 0;
  size_t held_end_ = 0;
  uint64_t last_allowed_frame_ = 0;  // headless without --frames: the bound; else 0
  uint64_t start_ns_ = 0;
  End end_ = End::program;
  int status_ = 0;
  int stdout_errno_ = 0;  // a write to standard output failed
  std::string failure_;   // what failed, for an end by End::failed
  std::vector<std::string> said_;  // failures reported on stderr
  ProgressLine progress_;
  jmp_buf end_of_run_ = {};
};

}  // namespace vpc
