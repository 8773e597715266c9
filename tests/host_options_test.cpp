// The emulated PC's command line: what it accepts, and the errors that stop a run before it
// starts.
#include "host_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

namespace {

std::string base_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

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
                   dir + "/r.gif", "--scale", "3", "--fullscreen", "--no-aspect"},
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
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_FALSE(o.aspect);
}

TEST(HostOptions, RejectsBadInputNamingTheOption) {
  const std::string dir = test_support::temp_dir();
  std::vector<std::string> nine_recordings;
  for (int i = 0; i < 9; ++i)
    nine_recordings.insert(nine_recordings.end(),
                           {"--record", dir + "/" + std::to_string(i) + ".gif"});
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
      // One file under two spellings would be encoded twice into it.
      {{"--record", dir + "/a.mkv", "--record", dir + "/./a.mkv"}, "given twice"},
      {{"--record", dir + "/a.mkv", "--record", dir + "//a.mkv"}, "given twice"},
      {{"--record", dir + "/a.mkv", "--record", dir + "/../" + base_name(dir) + "/a.mkv"},
       "given twice"},
      {{"--record", ".webm"}, "has no name before its extension"},
      {{"--record", dir + "/.mkv"}, "has no name before its extension"},
      {{"--record", ".MP4"}, "has no name before its extension"},
      {{"--screenshot", "5:" + dir + "/.png"}, "has no name before its extension"},
      {nine_recordings, "at most 8 recordings"},
      // Nothing would end these runs.
      {{"--headless"}, "--headless: give --frames or --keys"},
      {{"--headless", "--screenshot", "5:" + dir + "/a.png"}, "--headless"},
      // Paths that pass a look at the folder but where no file can be made: a name too long
      // for its temporary, and kernel file systems (root may "write" there).
      {{"--screenshot", "5:" + dir + "/" + std::string(252, 'n') + ".png"}, "File name too long"},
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

// Every name the file system takes can be recorded to, though its temporary's name is longer.
TEST(HostOptions, TakesEveryNameLengthTheFileSystemDoes) {
  const std::string dir = test_support::temp_dir();
  for (size_t length : {243, 244, 251, 255}) {
    SCOPED_TRACE(length);
    const std::string gif = dir + "/" + std::string(length - 4, 'n') + ".gif";
    vpc::HostOptions o;
    std::string message;
    EXPECT_EQ(parse({"--record", gif, "--screenshot", "1:" + gif.substr(0, gif.size() - 3) + "png"},
                    o, message),
              vpc::ParseOutcome::run)
        << message;
  }
}

// A file the run could not rename its finished temporary onto is refused before anything
// runs, rather than found out after the whole run was recorded.
TEST(HostOptions, RefusesATargetThatCannotBeReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set file flags and change user";
  const std::string dir = test_support::temp_dir();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // for the other user
  struct Case {
    const char* what;
    int flags;  // file flags set on the target
    bool sticky_other_user;
    const char* names;
  } cases[] = {
      {"immutable", FS_IMMUTABLE_FL, false, "immutable"},
      {"append-only", FS_APPEND_FL, false, "append-only"},
      {"another user's file in a sticky folder", 0, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const std::string target = folder + "/run.gif";
    std::ofstream(target) << "kept";
    int fd = open(target.c_str(), O_RDONLY);
    int flags = c.flags;
    const bool flagged = c.flags == 0 || ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    if (!flagged) continue;  // a file system without the flag
    const pid_t pid = fork();
    if (pid == 0) {
      if (c.sticky_other_user && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      vpc::HostOptions o;
      std::string message;
      const bool refused = parse({"--record", target}, o, message) == vpc::ParseOutcome::error &&
                           message.find(c.names) != std::string::npos;
      if (!refused) fprintf(stderr, "%s\n", message.c_str());
      _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    flags = 0;
    fd = open(target.c_str(), O_RDONLY);
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
  }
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
