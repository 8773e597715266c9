// A run of the emulated PC as the session drives it: scripted keys go down as their retrace
// begins and come up as the next one does.
#include <gtest/gtest.h>

#include "emulator_session.h"
#include "host_options.h"
#include "pc_services.h"

namespace {

constexpr int watched_frames = 16;
uint8_t scan_code_at[watched_frames + 1];

// A program that reads port 60h just after each retrace begins, as the intro does.
void watch_port_60h() {
  for (;;) {
    while (port_in(input_status_1_port) & vertical_retrace_bit) {
    }
    while (!(port_in(input_status_1_port) & vertical_retrace_bit)) {
    }
    const uint64_t frame = vpc::machine().frames_begun;
    if (frame <= watched_frames) scan_code_at[frame] = port_in(keyboard_data_port);
  }
}

// Port 60h as seen in each frame of a headless run of `watch_port_60h` with these keys.
std::vector<uint8_t> scan_codes_seen(const std::string& keys) {
  vpc::HostOptions options;
  std::string message;
  std::vector<std::string> args{"test",   "--headless", "--frames", std::to_string(watched_frames),
                                "--keys", keys};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  EXPECT_EQ(vpc::parse_host_options(static_cast<int>(argv.size()), argv.data(), options, message),
            vpc::ParseOutcome::run)
      << message;
  for (uint8_t& code : scan_code_at) code = 0;
  vpc::Session session(options, "test", nullptr);
  EXPECT_EQ(session.run(watch_port_60h), 0);
  return std::vector<uint8_t>(scan_code_at + 1, scan_code_at + watched_frames + 1);
}

TEST(SessionKeys, AScriptedKeyIsPressedAtItsRetraceAndReleasedAtTheNext) {
  struct Case {
    const char* what;
    const char* keys;
    int frame;        // where the last press shows
    uint8_t press;    // the code then
    uint8_t release;  // and one frame later
  } cases[] = {
      {"one key", "5:esc", 5, 0x01, 0x81},
      {"two keys in one frame: the later one shows", "7:esc,7:a", 7, 0x1E, 0x9E},
      // Every key of a frame is let go, however many there are: the last release shows.
      {"ten keys in one frame", "3:a,3:b,3:c,3:d,3:e,3:f,3:g,3:h,3:i,3:j", 3, 0x24, 0xA4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> seen = scan_codes_seen(c.keys);
    EXPECT_EQ(seen[c.frame - 2], 0);  // nothing before
    EXPECT_EQ(seen[c.frame - 1], c.press);
    EXPECT_EQ(seen[c.frame], c.release);
    EXPECT_EQ(seen[c.frame + 1], c.release);  // and it stays up
  }
}

}  // namespace
