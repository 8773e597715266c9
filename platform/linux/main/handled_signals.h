// The signals a run handles, in one place: the handlers are installed from these lists, and
// the tests send every signal they name.
#pragma once

#include <signal.h>

#include <vector>

namespace vpc {

// Ctrl+C, a kill or a closed terminal end a run cleanly: captures are completed, not left
// behind half-written.
inline std::vector<int> stop_signals() {
  return {SIGINT, SIGTERM, SIGHUP};
}

// Every other signal whose default ends the process, the crash signals among them, and last
// the real-time ones from SIGRTMIN to SIGRTMAX: the process still ends by them, but leaves no
// half-written temporary behind.
inline std::vector<int> fatal_signals() {
  std::vector<int> signals = {SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                              SIGXCPU,   SIGPOLL, SIGPWR,  SIGSYS,  SIGTRAP,   SIGSEGV,
                              SIGSTKFLT, SIGBUS,  SIGABRT, SIGFPE,  SIGILL};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// Signals that would end the process for a failed write: ignored, the write fails instead
// (EPIPE for a closed pipe, EFBIG past `ulimit -f`) and the run reports it like any other,
// finishing its other files.
inline std::vector<int> ignored_signals() {
  return {SIGPIPE, SIGXFSZ};
}

}  // namespace vpc
