#include "host_main.h"

#include <signal.h>
#include <stdio.h>

#include <memory>
#include <string>

#include "emulator_session.h"
#include "gif_capture.h"
#include "host_options.h"
#include "sdl_window.h"

namespace vpc {
namespace {

void on_stop_signal(int signal_number) {
  Session::stop_signal = signal_number;
}

}  // namespace

int host_main(int argc, char** argv, const char* program, ProgramEntry entry) {
  HostOptions options;
  std::string message;
  switch (parse_host_options(argc, argv, options, message)) {
    case ParseOutcome::help:
      fputs(usage_text(program).c_str(), stdout);
      return 0;
    case ParseOutcome::version:
      printf("%s %s\n", program, DEMOS_VERSION);
      return 0;
    case ParseOutcome::error:
      fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
      return 2;
    case ParseOutcome::run:
      break;
  }
  std::unique_ptr<GifRecorder> recorder;
  if (!options.record.empty()) recorder = std::make_unique<GifRecorder>(options.record);
  if (!options.headless) return run_in_window(options, program, entry, recorder.get());
  // Ctrl+C or a kill ends a headless run cleanly: captures are completed, not left behind
  // half-written. (In the window, SDL turns these signals into closing the window.)
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  Session session(options, program, nullptr);
  session.set_sink(recorder.get());
  return session.run(entry);
}

}  // namespace vpc
