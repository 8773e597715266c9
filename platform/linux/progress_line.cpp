#include "progress_line.h"

#include <unistd.h>

#include "host_clock.h"
#include "output_file.h"

namespace vpc {
namespace {

constexpr uint64_t redraw_ns = 100'000'000;         // ten a second at most
constexpr uint64_t quiet_start_ns = 1'000'000'000;  // a run that records nothing: after 1 s

// Switches unit at 1 MiB: 1536 bytes read "1.5 KiB".
void human_bytes(char* out, size_t size, uint64_t bytes) {
  if (bytes < 1024 * 1024) {
    snprintf(out, size, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    snprintf(out, size, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
}

}  // namespace

ProgressLine::ProgressLine(FILE* terminal, uint64_t total, bool recording, uint64_t start_ns,
                           uint64_t (*now_ns)(), uint64_t (*bytes)())
    : terminal_(terminal),
      total_(total),
      recording_(recording),
      start_ns_(start_ns),
      next_ns_(start_ns + (recording ? redraw_ns : quiet_start_ns)),
      now_ns_(now_ns != nullptr ? now_ns : monotonic_ns),
      bytes_(bytes != nullptr ? bytes : unfinished_bytes) {}

bool ProgressLine::shows_on(FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void ProgressLine::format(char* out, size_t size, uint64_t frame, double seconds, uint64_t total,
                          uint64_t bytes, bool with_bytes, const std::string& finishing) {
  const double rate = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  int n = 0;
  if (!finishing.empty()) n = snprintf(out, size, "finishing %s \u2026 ", finishing.c_str());
  if (n >= 0 && static_cast<size_t>(n) < size)
    n += snprintf(out + n, size - static_cast<size_t>(n), "frame %llu, %.0f frames/s",
                  static_cast<unsigned long long>(frame), rate);
  if (with_bytes && n >= 0 && static_cast<size_t>(n) < size) {
    char written[32];
    human_bytes(written, sizeof written, bytes);
    n += snprintf(out + n, size - static_cast<size_t>(n), ", %s written", written);
  }
  if (total != 0 && rate > 0 && n >= 0 && static_cast<size_t>(n) < size) {
    const double left = static_cast<double>(total > frame ? total - frame : 0) / rate;
    const auto whole = static_cast<unsigned long long>(left + 0.5);
    snprintf(out + n, size - static_cast<size_t>(n), ", %.0f%%, %llu:%02llu left",
             100.0 * static_cast<double>(frame) / static_cast<double>(total), whole / 60,
             whole % 60);
  }
}

void ProgressLine::finishing(uint64_t last_frame, const std::string& files) {
  if (terminal_ == nullptr) return;
  // The run's end is known now: the frames it showed.
  if (total_ == 0 || total_ > last_frame) total_ = last_frame;
  redraw(last_frame, files);
}

void ProgressLine::redraw(uint64_t frame, const std::string& finishing) {
  const uint64_t now = now_ns_();
  if (now < next_ns_) return;
  next_ns_ = now + redraw_ns;
  const uint64_t done = done_ ? done_(frame) : frame;
  char line[320];
  format(line, sizeof line, done, static_cast<double>(now - start_ns_) / 1e9, total_, bytes_(),
         recording_, finishing);
  // Back to the line's start, the text, and the rest of the old line erased.
  fprintf(terminal_, "\r%s\033[K", line);
  fflush(terminal_);
  shown_ = true;
}

void ProgressLine::clear() {
  // Does nothing unless a line is showing, so repeated calls are harmless.
  if (terminal_ == nullptr || !shown_) return;
  fputs("\r\033[K", terminal_);
  fflush(terminal_);
  shown_ = false;
}

}  // namespace vpc
