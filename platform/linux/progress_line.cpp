/*
 * Draws one status line in place, at a pace set by the clock. redraw returns early until next_ns_
 * is reached, then builds the text with format, prints it over the old one and sets the next
 * deadline; clear wipes it.
 */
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

ProgressLine::ProgressLine(FILE* terminal, uint64_t total, bool recording, uint64_t start_ns)
    : terminal_(terminal),
      total_(total),
      recording_(recording),
      start_ns_(start_ns),
      next_ns_(start_ns + (recording ? redraw_ns : quiet_start_ns)) {}

bool ProgressLine::shows_on(FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void ProgressLine::format(char* out, size_t size, uint64_t frame, double seconds, uint64_t total,
                          uint64_t bytes, bool with_bytes) {
  // With no time elapsed the rate is 0, which also drops the time left below and its division.
  const double rate = seconds > 0 ? static_cast<double>(frame) / seconds : 0;
  int n = snprintf(out, size, "frame %llu, %.0f frames/s", static_cast<unsigned long long>(frame),
                   rate);
  // snprintf returns the length it wanted, so n below size means nothing was cut and the
  // subtraction cannot wrap.
  if (with_bytes && n >= 0 && static_cast<size_t>(n) < size) {
    char written[32];
    human_bytes(written, sizeof written, bytes);
    n += snprintf(out + n, size - static_cast<size_t>(n), ", %s written", written);
  }
  if (total != 0 && rate > 0 && n >= 0 && static_cast<size_t>(n) < size) {
    const double left = static_cast<double>(total > frame ? total - frame : 0) / rate;
    // Frame 250 of 1000 after 2 s is 125 a second, so 750 frames take 6 s: "25%, 0:06 left".
    const auto whole = static_cast<unsigned long long>(left + 0.5);
    snprintf(out + n, size - static_cast<size_t>(n), ", %.0f%%, %llu:%02llu left",
             100.0 * static_cast<double>(frame) / static_cast<double>(total), whole / 60,
             whole % 60);
  }
}

void ProgressLine::redraw(uint64_t frame) {
  const uint64_t now = monotonic_ns();
  if (now < next_ns_) return;
  // Counted from now, not from the old deadline, so a late call is not followed by a burst.
  next_ns_ = now + redraw_ns;
  char line[160];
  format(line, sizeof line, frame, static_cast<double>(now - start_ns_) / 1e9, total_,
         unfinished_bytes(), recording_);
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
