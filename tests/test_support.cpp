#include "test_support.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

extern char** environ;

namespace test_support {

namespace {

RunResult run_and_act(const std::string& program, const std::vector<std::string>& args,
                      int timeout_seconds, int signal_after_ms, int signal_number, Stdout out,
                      const std::function<void(pid_t)>& meanwhile) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out == Stdout::full) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else if (out == Stdout::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  // With nobody left to read the pipe, every write to it fails.
  if (out == Stdout::broken_pipe || out == Stdout::closed) close(out_pipe[0]);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (out == Stdout::broken_pipe || out == Stdout::closed) out_pipe[0] = -1;
  if (spawned != 0) {
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    if (err_pipe[0] >= 0) close(err_pipe[0]);
    result.err = "cannot start " + program;
    return result;
  }
  if (meanwhile) meanwhile(pid);
  const time_t deadline = time(nullptr) + timeout_seconds;
  timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  bool signalled = signal_after_ms <= 0;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (out_pipe[0] >= 0) + (err_pipe[0] >= 0);
  bool timed_out = false;
  while (open_count > 0) {
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      timed_out = true;
      break;
    }
    if (!signalled) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long elapsed_ms =
          (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1'000'000;
      if (elapsed_ms >= signal_after_ms) {
        kill(pid, signal_number);
        signalled = true;
      }
    }
    if (poll(fds, 2, signalled ? 500 : 10) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (!timed_out && WIFSIGNALED(status)) result.killed_by = WTERMSIG(status);
  return result;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
              int signal_after_ms, int signal_number, Stdout out) {
  return run_and_act(program, args, timeout_seconds, signal_after_ms, signal_number, out, {});
}

RunResult run_meanwhile(const std::string& program, const std::vector<std::string>& args,
                        const std::function<void(pid_t)>& meanwhile, int timeout_seconds) {
  return run_and_act(program, args, timeout_seconds, 0, 0, Stdout::captured, meanwhile);
}

namespace {

// Reads the open file into `img`; libpng's errors jump back here and leave `img` not ok.
void read_png_file(FILE* f, PngImage& img) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    img.ok = false;
    return;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  img.width = static_cast<int>(png_get_image_width(png, info));
  img.height = static_cast<int>(png_get_image_height(png, info));
  img.bit_depth = png_get_bit_depth(png, info);
  img.color_type = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries)) {
    for (int i = 0; i < entries; ++i) {
      img.palette.push_back(palette[i].red);
      img.palette.push_back(palette[i].green);
      img.palette.push_back(palette[i].blue);
    }
  }
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &px, &py, &unit)) {
    img.phys_x = px;
    img.phys_y = py;
  }
  if (img.bit_depth == 8 && img.width > 0 && img.height > 0) {
    const size_t stride = png_get_rowbytes(png, info);
    img.pixels.resize(stride * static_cast<size_t>(img.height));
    for (int y = 0; y < img.height; ++y) png_read_row(png, img.pixels.data() + stride * y, nullptr);
    png_read_end(png, nullptr);
    // Indexed, one byte a pixel; or truecolour (a rendered capture), R, G, B.
    const size_t bytes_a_pixel = img.color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    img.ok = stride == static_cast<size_t>(img.width) * bytes_a_pixel;
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

PngImage read_png(const std::string& path) {
  PngImage img;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return img;
  read_png_file(f, img);
  fclose(f);
  // Drops whatever was filled in before the failure, so callers don't get a half-read image.
  if (!img.ok) return PngImage{};
  return img;
}

ShotRun run_with_screenshots(const std::string& program, std::vector<std::string> args,
                             const std::vector<uint64_t>& frames) {
  ShotRun shots;
  shots.dir = temp_dir();
  args.push_back("--no-aspect");  // the frames themselves, pixel for pixel
  for (uint64_t f : frames) {
    args.push_back("--screenshot");
    args.push_back(std::to_string(f) + ":" + shots.path(f));
  }
  shots.result = run(program, args);
  return shots;
}

namespace {
std::vector<std::string>& dirs_to_remove() {
  static std::vector<std::string> dirs;
  return dirs;
}
void remove_temp_dirs() {
  for (const std::string& d : dirs_to_remove()) std::filesystem::remove_all(d);
}
}  // namespace

std::string temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "demos-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return "/tmp";
  // Calling dirs_to_remove first constructs the list before the handler is registered. Exit runs
  // these in reverse, so the handler still finds the list alive. The empty check registers it just
  // once.
  if (dirs_to_remove().empty()) atexit(remove_temp_dirs);
  dirs_to_remove().push_back(pattern);
  return pattern;
}

}  // namespace test_support
