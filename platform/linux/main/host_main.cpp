#include "host_main.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator_session.h"
#include "gif_capture.h"
#include "handled_signals.h"
#include "host_options.h"
#include "module_cache.h"
#include "module_loader.h"
#include "option_text.h"
#include "output_checks.h"
#include "output_file.h"
#include "record_formats.h"
#include "recorder_thread.h"
#include "render_loader.h"
#include "screenshot_recorder.h"
#include "sdl_window.h"
#include "standard_descriptors.h"
#include "thread_stack.h"
#include "video_loader.h"

namespace vpc {
namespace {

// The first stop finishes the recordings, hurried; a second abandons them at once.
void on_stop_signal(int signal_number) {
  int none = 0;
  if (Session::stop_signal.compare_exchange_strong(none, signal_number)) return;
  remove_unfinished_files();
  _exit(128 + signal_number);
}

// Signals that end the process by default and that nobody sends to stop a run on purpose: the
// process still ends by them, but leaves no half-written temporary behind.
void on_fatal_signal(int signal_number) {
  remove_unfinished_files();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A signal the process was started with ignored (under nohup, say) stays ignored.
void handle_unless_ignored(int signal_number, void (*handler)(int)) {
  struct sigaction current = {};
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  // On the thread's alternate stack where it has one: a stack overflow is among the crashes.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers() {
  // The main thread's, kept for the life of the process: a signal may come until its very end.
  size_t size = 0;
  stack_t previous = {};
  start_signal_stack(size, previous);
  for (int s : stop_signals()) handle_unless_ignored(s, on_stop_signal);
  for (int s : fatal_signals()) handle_unless_ignored(s, on_fatal_signal);
  for (int s : ignored_signals()) signal(s, SIG_IGN);
}

// The services a window asks of the host: the session runs here, not in the window's module,
// so that the signals' stop and the files' clean-up have one copy in the process.
class WindowedRun final : public WindowHost {
 public:
  WindowedRun(const HostOptions& options, const char* program, ProgramEntry entry,
              const std::vector<FrameSink*>& sinks)
      : options_(options),
        program_(program),
        entry_(entry),
        sinks_(sinks),
        look_shown_(options.look) {}

  int run_program(Display& display, FrameSink& screen) override {
    // --rendered's screenshots and videos are of the window's size, known only now.
    std::unique_ptr<RenderedFrames> rendered;
    std::unique_ptr<RecorderThread> recording;
    if (options_.rendered && (!options_.screenshots.empty() || !options_.records.empty())) {
      std::string error;
      const int w = options_.rendered_w != 0 ? options_.rendered_w : picture_w_;
      const int h = options_.rendered_h != 0 ? options_.rendered_h : picture_h_;
      rendered = open_rendered_frames(look_number(shown()), w, h, error);
      if (rendered) {
        // From here on the window's changes of look reach it as they come, and one that came
        // while it opened is taken now.
        std::lock_guard<std::mutex> lock(look_mutex_);
        rendered_ = rendered.get();
        rendered_->draw_in(look_number(look_shown_));
      }
      if (!rendered || !start_recording(options_, recording, error, rendered.get())) {
        fprintf(stderr, "%s: %s%s\n", program_, rendered ? "" : "--rendered: ", error.c_str());
        forget_rendered();
        return 1;
      }
    }
    Session session(options_, program_, &display);
    session.add_sink(&screen);
    for (FrameSink* sink : sinks_) session.add_sink(sink);
    if (recording) session.add_sink(recording.get());
    const int status = session.run(entry_);
    forget_rendered();
    return status;
  }
  void save_screenshot(const FrameView& frame) override {
    save_numbered_screenshot(program_, frame, options_.aspect);
  }
  void save_rendered_screenshot(const uint8_t* rgb, int w, int h) override {
    save_numbered_rendered_screenshot(program_, rgb, w, h);
  }
  void window_opened(int picture_w, int picture_h) override {
    picture_w_ = picture_w;
    picture_h_ = picture_h;
  }
  void look_shown(Look look) override {
    std::lock_guard<std::mutex> lock(look_mutex_);
    look_shown_ = look;
    if (rendered_ != nullptr) rendered_->draw_in(look_number(look));
  }
  void remove_unfinished_files() override { vpc::remove_unfinished_files(); }

 private:
  static int look_number(Look look) { return look == Look::crt ? 1 : 0; }
  Look shown() {
    std::lock_guard<std::mutex> lock(look_mutex_);
    return look_shown_;
  }
  void forget_rendered() {
    std::lock_guard<std::mutex> lock(look_mutex_);
    rendered_ = nullptr;
  }

  const HostOptions& options_;
  const char* program_;
  ProgramEntry entry_;
  const std::vector<FrameSink*>& sinks_;
  int picture_w_ = default_rendered_w, picture_h_ = default_rendered_h;
  // The window tells the look it shows on its own thread; the rendered captures are opened on
  // the program's.
  std::mutex look_mutex_;
  Look look_shown_;
  RenderedFrames* rendered_ = nullptr;
};

// The window module's entry, loaded on the first call; null with `error` set if it will not
// load.
RunInWindowFn window_module(std::string& error) {
  return reinterpret_cast<RunInWindowFn>(module_entry_once(
      window_module_file,
      [](const std::string& folder, std::string& why) {
        return load_module(folder, window_module_file, window_module_entry, "a window", why);
      },
      error));
}

// Text for standard output from the host itself (--help, --version): a lost write is an error.
int print_and_check(const char* program, const std::string& text) {
  if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "%s: cannot write to standard output: %s\n", program, strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

bool start_recording(const HostOptions& options, std::unique_ptr<RecorderThread>& recording,
                     std::string& error, const RenderedFrames* rendered) {
  std::vector<std::unique_ptr<FrameSink>> recorders;
  if (!options.screenshots.empty())
    recorders.push_back(
        std::make_unique<ScreenshotRecorder>(options.screenshots, options.aspect, rendered));
  for (const std::string& path : options.records) {
    if (!record_extension_of(path)->video) {
      recorders.push_back(std::make_unique<GifRecorder>(path, options.aspect));
      continue;
    }
    // In the window the encoder has to keep up with the program; headless it may take its
    // time for a smaller file.
    std::unique_ptr<FrameSink> video = open_video_file(path, !options.headless, error, rendered);
    if (!video) return false;
    recorders.push_back(std::move(video));
  }
  if (!recorders.empty()) recording = std::make_unique<RecorderThread>(std::move(recorders));
  return true;
}

int run_windowed(const HostOptions& options, const char* program, ProgramEntry entry,
                 const std::vector<FrameSink*>& sinks) {
  std::string error;
  const RunInWindowFn run_in_window = window_module(error);
  if (run_in_window == nullptr) {
    fprintf(stderr, "%s: %s; use --headless\n", program, error.c_str());
    return 1;
  }
  WindowedRun run(options, program, entry, sinks);
  return run_in_window(window_module_abi, &options, program, &run);
}

int host_main(int argc, char** argv, const char* program, ProgramEntry entry) {
  fill_closed_standard_descriptors();
  // Before the first thread: a small `ulimit -s` is the main thread's, not the encoders'.
  give_threads_a_stack_size_of_their_own();
  // Before the outputs are checked: that makes and removes trial files.
  install_signal_handlers();
  HostOptions options;
  std::string message;
  switch (parse_host_options(argc, argv, options, message)) {
    case ParseOutcome::help:
      return print_and_check(program, usage_text(program));
    case ParseOutcome::version:
      return print_and_check(program, std::string(program) + " " + DEMOS_VERSION + "\n");
    case ParseOutcome::error:
      fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
      return 2;
    case ParseOutcome::run:
      break;
  }
  if (!check_outputs(options, message)) {
    fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
    return 2;
  }
  // Every module the run needs is loaded and checked before any file is made, so that one
  // that will not load leaves nothing behind.
  if (!options.headless && window_module(message) == nullptr) {
    fprintf(stderr, "%s: %s; use --headless\n", program, message.c_str());
    return 1;
  }
  for (const std::string& path : options.records) {
    if (record_extension_of(path)->video && video_module(message) == nullptr) {
      fprintf(stderr, "%s: %s\n", program, record_error(path, message).c_str());
      return 1;
    }
  }
  // Rendered captures are drawn off-screen; a run that cannot draw them stops here, before it
  // makes any file. In the window they are made once it is open, at its size.
  std::unique_ptr<RenderedFrames> rendered;
  if (options.rendered && (!options.screenshots.empty() || !options.records.empty())) {
    const int w = options.rendered_w != 0 ? options.rendered_w : default_rendered_w;
    const int h = options.rendered_h != 0 ? options.rendered_h : default_rendered_h;
    rendered = open_rendered_frames(options.look == Look::crt ? 1 : 0, w, h, message);
    if (!rendered) {
      fprintf(stderr, "%s: --rendered: %s\n", program, message.c_str());
      return 1;
    }
  }
  if (!options.headless) rendered.reset();
  std::unique_ptr<RecorderThread> recording;
  if ((!options.rendered || options.headless) &&
      !start_recording(options, recording, message, rendered.get())) {
    fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 1;
  }
  std::vector<FrameSink*> sinks;
  if (recording) sinks.push_back(recording.get());
  if (!options.headless) return run_windowed(options, program, entry, sinks);
  Session session(options, program, nullptr);
  for (FrameSink* sink : sinks) session.add_sink(sink);
  return session.run(entry);
}

}  // namespace vpc
