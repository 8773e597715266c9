// The emulated PC's command line: what it accepts, and the errors that stop a run before it
// starts.
#include "host_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support.h"

namespace {

vpc::ParseOutcome parse(std::vector<std::string> args, vpc::HostOptions& options,
                        std::string& message) {
  std::vector<const char*> argv{"intro"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return vpc::parse_host_options(static_cast<int>(argv.size()), argv.data(), options, message);
}

TEST(HostOptions, AcceptsEveryOptionInBothSpellings) {
  const std::string dir = test_support::temp_dir();
  vpc::HostOptions o;
  std::string message;
  ASSERT_EQ(parse({"--headless", "--frames=70", "--keys", "9:space,3:esc,3:f12", "--screenshot",
                   "5:" + dir + "/a.png", "--screenshot=6:" + dir + "/b.PNG", "--record",
                   dir + "/r.gif", "--scale", "3", "--fullscreen", "--no-aspect", "--look=crt",
                   "--presenter", "gpu"},
                  o, message),
            vpc::ParseOutcome::run)
      << message;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 70u);
  ASSERT_EQ(o.keys.size(), 3u);  // in frame order, stable within a frame
  EXPECT_EQ(o.keys[0].frame, 3u);
  EXPECT_STREQ(o.keys[0].key->name, "esc");
  EXPECT_STREQ(o.keys[1].key->name, "f12");
  EXPECT_EQ(o.keys[2].key->scan_code, 0x39);
  ASSERT_EQ(o.screenshots.size(), 2u);
  EXPECT_EQ(o.screenshots[1].frame, 6u);
  EXPECT_EQ(o.records, std::vector<std::string>{dir + "/r.gif"});
  EXPECT_EQ(o.look, vpc::Look::crt);
  EXPECT_EQ(o.presenter, vpc::PresenterChoice::gpu);
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_FALSE(o.aspect);
}

TEST(HostOptions, RejectsBadInputNamingTheOption) {
  const std::string dir = test_support::temp_dir();
  struct Case {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"--frames"}, "--frames"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-3"}, "--frames"},
      {{"--frames", "12x"}, "--frames"},
      {{"--frames", "4294967296"}, "--frames"},
      {{"--frames", "99999999999999999999999"}, "--frames"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--look", "soft"}, "--look: 'soft' is not sharp or crt"},
      {{"--presenter", "opengl"}, "--presenter: 'opengl'"},
      {{"--look", "crt", "--presenter", "surface"}, "--look crt: only OpenGL draws it"},
      {{"--headless=yes"}, "--headless"},
      {{"--keys", "10"}, "--keys"},
      {{"--keys", "10:"}, "--keys"},
      {{"--keys", ":esc"}, "--keys"},
      {{"--keys", "0:esc"}, "--keys"},
      {{"--keys", "10:escape"}, "unknown key 'escape'"},
      {{"--keys", "10:esc,"}, "--keys"},
      {{"--keys", "10:A"}, "unknown key"},
      {{"--screenshot", "5"}, "--screenshot"},
      {{"--screenshot", "x:" + dir + "/a.png"}, "--screenshot"},
      {{"--screenshot", "5:" + dir + "/a.jpg"}, "must end in .png"},
      {{"--screenshot", "5:"}, "--screenshot"},
      {{"--screenshot", "5:/no/such/dir/a.png"}, "does not exist"},
      {{"--screenshot", "5:" + dir}, "--screenshot"},
      {{"--screenshot", "5:" + dir + ".png/"}, "--screenshot"},
      {{"--record", dir + "/a.png"}, "must end in .gif"},
      {{"--record", "/no/such/dir/a.gif"}, "--record"},
      {{"--record", dir + "/a.avi"}, "must end in .gif, .webm, .mkv or .mp4"},
      {{"--record", dir + "/a.gif", "--record", dir + "/a.gif"}, "given twice"},
      // Nothing would end these runs.
      {{"--headless"}, "--headless: give --frames or --keys"},
      {{"--headless", "--screenshot", "5:" + dir + "/a.png"}, "--headless"},
      // Paths that pass a look at the folder but where no file can be made: a name too long
      // for its temporary, and kernel file systems (root may "write" there).
      {{"--screenshot", "5:" + dir + "/" + std::string(248, 'n') + ".png"}, "File name too long"},
      {{"--record", "/proc/self/r.gif"}, "--record: cannot write '/proc/self/r.gif'"},
      {{"--screenshot", "5:/sys/a.png"}, "--screenshot: cannot write '/sys/a.png'"},
  };
  mkdir((dir + ".png").c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    vpc::HostOptions o;
    std::string message;
    EXPECT_EQ(parse(c.args, o, message), vpc::ParseOutcome::error);
    EXPECT_NE(message.find(c.names), std::string::npos) << message;
  }
  rmdir((dir + ".png").c_str());
}

TEST(HostOptions, TheProgramExitsWithStatusTwoBeforeAnythingRuns) {
  const std::string dir = test_support::temp_dir();
  auto r = test_support::run(
      INTRO_PATH, {"--headless", "--screenshot", "1:" + dir + "/ok.png", "--keys", "5:nokey"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--keys: unknown key 'nokey'"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir + "/ok.png").good());
}

TEST(HostOptions, HelpAndVersionSayWhatTheyShould) {
  auto help = test_support::run(INTRO_PATH, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--screenshot FRAME:FILE.png"), std::string::npos);
  auto version = test_support::run(INTRO_PATH, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("intro ", 0), 0u);
}

}  // namespace
