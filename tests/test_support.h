// Helpers for tests that run the programs' executables and look at what they wrote.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int exit_code = -1;  // -1 if the process did not exit normally (signal or timeout)
  int killed_by = 0;   // the signal that ended the process, if one did
  std::string out;     // everything written to stdout
  std::string err;     // everything written to stderr
};

// Where a run's standard output goes: a pipe the test reads, /dev/full (every write fails
// for lack of room), a pipe nobody reads (every write fails with EPIPE), or nowhere: the
// descriptor is closed.
enum class Stdout { captured, full, broken_pipe, closed };

// Runs `program` with `args` (no shell), waiting at most `timeout_seconds`. With a
// `signal_after_ms`, sends it `signal_number` once that long has passed.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              int timeout_seconds = 60, int signal_after_ms = 0, int signal_number = 15,
              Stdout out = Stdout::captured);

// As run, calling `meanwhile` with the process's id once it has started, before its output is
// read: for a test that acts on the run as it goes (renaming its folder, say), then ends it.
// The run's output waits in its pipes meanwhile.
RunResult run_meanwhile(const std::string& program, const std::vector<std::string>& args,
                        const std::function<void(pid_t)>& meanwhile, int timeout_seconds = 60);

struct PngImage {
  bool ok = false;
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  int color_type = 0;
  std::vector<uint8_t> pixels;   // one index per pixel, row after row (R, G, B if truecolour)
  std::vector<uint8_t> palette;  // R, G, B per entry, 8-bit as written
  uint32_t phys_x = 0, phys_y = 0;

  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  // The 6-bit DAC value behind a palette component (8-bit = v << 2 | v >> 4).
  uint8_t dac(int entry, int component) const { return palette[entry * 3 + component] >> 2; }
};

PngImage read_png(const std::string& path);

// A run with a screenshot at each of some frames, into a directory of its own.
struct ShotRun {
  RunResult result;
  std::string dir;
  std::string path(uint64_t frame) const { return dir + "/" + std::to_string(frame) + ".png"; }
  // Frame `frame`'s picture; not ok if it was not taken.
  PngImage screenshot(uint64_t frame) const { return read_png(path(frame)); }
};

// Runs `program` with `args` (the --screenshot options are added) and returns the run.
ShotRun run_with_screenshots(const std::string& program, std::vector<std::string> args,
                             const std::vector<uint64_t>& frames);

// A fresh empty directory for one test's files, removed with everything in it at exit.
std::string temp_dir();

}  // namespace test_support
