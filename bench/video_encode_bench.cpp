// What each video encoder costs on the programs' own frames: a run's frames are captured in
// memory first, then fed to each recorder alone, so the figures are the encoder's and not the
// emulated PC's. Prints, a line for each program, format and pace, frames a second and bytes
// a second of video:  video_encode_bench [FRAMES [FOLDER]]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cycler.h"
#include "intro.h"
#include "program_frames.h"
#include "record_formats.h"
#include "video_loader.h"
#include "virtual_pc.h"

namespace {

constexpr double frame_seconds =
    static_cast<double>(vpc::dots_per_frame) / static_cast<double>(vpc::dot_clock_hz);

struct StoredFrame {
  std::vector<uint8_t> pixels, dac;
  std::vector<uint32_t> colours;
};

std::vector<StoredFrame> capture(void (*entry)(), uint64_t frames) {
  std::vector<StoredFrame> out;
  test_support::for_each_frame(entry, frames, [&](const vpc::FrameView& f) {
    out.push_back(
        {{f.pixels, f.pixels + 320 * 200}, {f.dac, f.dac + 768}, {f.colours, f.colours + 256}});
  });
  return out;
}

double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Encodes `stored` to a file in `dir`; false with the error printed if that failed.
bool encode(const std::vector<StoredFrame>& stored, const char* extension, bool live,
            const std::string& dir, double& frames_per_second, double& bytes_per_second) {
  const std::string path = dir + "/video_encode_bench" + extension;
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  std::string error = "cannot create " + path;
  const double start = now_s();
  std::unique_ptr<vpc::FrameSink> recorder;
  if (fd >= 0) recorder.reset(vpc::open_video_recorder(fd, path, live, nullptr, error));
  bool ok = recorder != nullptr;
  for (size_t i = 0; ok && i < stored.size(); ++i) {
    const StoredFrame& s = stored[i];
    ok = recorder->take({i + 1, s.pixels.data(), s.dac.data(), s.colours.data()}, error);
  }
  ok = ok && recorder->finish(error);
  const double seconds = now_s() - start;
  struct stat st = {};
  if (fd >= 0) {
    fstat(fd, &st);
    close(fd);
    unlink(path.c_str());
  }
  if (!ok) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  frames_per_second = static_cast<double>(stored.size()) / seconds;
  bytes_per_second =
      static_cast<double>(st.st_size) / (static_cast<double>(stored.size()) * frame_seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t frames = argc > 1 ? strtoull(argv[1], nullptr, 10) : 2100;  // 30 s of run
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const struct {
    const char* name;
    void (*entry)();
  } programs[] = {{"intro", intro_main}, {"cycler", cycler_main}};
  for (const auto& program : programs) {
    const auto stored = capture(program.entry, frames);
    for (const vpc::RecordExtension& format : vpc::record_extensions) {
      if (!format.video) continue;
      const std::string extension(format.extension);
      for (const bool live : {false, true}) {
        double fps = 0, bytes = 0;
        if (!encode(stored, extension.c_str(), live, dir, fps, bytes)) return 1;
        printf("%s %s %s %.0f %.0f\n", program.name, extension.c_str() + 1,
               live ? "live" : "offline", fps, bytes);
      }
    }
  }
  return 0;
}
