// The emulated PC's command line: what it accepts, and the errors that stop a run before it
// starts.
#include "host_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "output_checks.h"
#include "run_reference.h"
#include "test_support.h"

namespace {

// The part after the last slash, so "/tmp/ab" gives "ab". Without a slash, rfind returns npos, and
// npos + 1 wraps to 0, which keeps the whole string.
std::string base_name(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

vpc::ParseOutcome parse_only(std::vector<std::string> args, vpc::HostOptions& options,
                             std::string& message) {
  std::vector<const char*> argv{"intro"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return vpc::parse_host_options(static_cast<int>(argv.size()), argv.data(), options, message);
}

// The command line as the host takes it: parsed, then its outputs checked.
vpc::ParseOutcome parse(std::vector<std::string> args, vpc::HostOptions& options,
                        std::string& message) {
  const vpc::ParseOutcome outcome = parse_only(std::move(args), options, message);
  if (outcome != vpc::ParseOutcome::run || vpc::check_outputs(options, message)) return outcome;
  return vpc::ParseOutcome::error;
}

// The names of the files made in `dir` between the watch's start and now.
class CreationWatch {
 public:
  explicit CreationWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreationWatch() { close(fd_); }
  std::vector<std::string> made() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        names.emplace_back(e->len > 0 ? e->name : "");
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

TEST(HostOptions, AcceptsEveryOptionInBothSpellings) {
  const std::string dir = test_support::temp_dir();
  vpc::HostOptions o;
  std::string message;
  ASSERT_EQ(parse({"--headless", "--frames=70", "--keys", "9:space,3:esc,3:f12", "--screenshot",
                   "5:" + dir + "/a.png", "--screenshot=6:" + dir + "/b.PNG", "--record",
                   dir + "/r.gif", "--no-aspect"},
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
  EXPECT_FALSE(o.aspect);

  vpc::HostOptions window;
  ASSERT_EQ(
      parse({"--scale", "3", "--fullscreen", "--look=crt", "--presenter", "gpu"}, window, message),
      vpc::ParseOutcome::run)
      << message;
  EXPECT_EQ(window.scale, 3);
  EXPECT_TRUE(window.fullscreen);
  EXPECT_EQ(window.look, vpc::Look::crt);
  EXPECT_EQ(window.presenter, vpc::PresenterChoice::gpu);
  EXPECT_FALSE(window.rendered);

  // --rendered with its size after '=' or none: never the next word.
  for (const auto& [arg, w, h] : {std::tuple{"--rendered", 0, 0},
                                  std::tuple{"--rendered=1440x1080", 1440, 1080},
                                  std::tuple{"--rendered=2880x2160", 2880, 2160}}) {
    vpc::HostOptions r;
    ASSERT_EQ(parse({arg, "--frames", "5"}, r, message), vpc::ParseOutcome::run) << message;
    EXPECT_TRUE(r.rendered) << arg;
    EXPECT_EQ(r.rendered_w, w) << arg;
    EXPECT_EQ(r.rendered_h, h) << arg;
    EXPECT_EQ(r.frames, 5u) << arg;
  }
}

TEST(HostOptions, KeyNamesInEitherCaseAndListsWithSpaces) {
  vpc::HostOptions o;
  std::string message;
  // Spaces stand before and after entries here, and frame 4 is given last but must come out first.
  // Whatever case a name is typed in, the key found carries its lower-case name.
  ASSERT_EQ(parse({"--keys", "100:Esc, 200:ESC ,300:F12,  4:a"}, o, message),
            vpc::ParseOutcome::run)
      << message;
  ASSERT_EQ(o.keys.size(), 4u);
  EXPECT_EQ(o.keys[0].frame, 4u);
  EXPECT_STREQ(o.keys[0].key->name, "a");
  EXPECT_STREQ(o.keys[1].key->name, "esc");
  EXPECT_STREQ(o.keys[2].key->name, "esc");
  EXPECT_STREQ(o.keys[3].key->name, "f12");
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
      {{"--look", "soft"}, "--look: 'soft' is not sharp or crt"},
      {{"--presenter", "opengl"}, "--presenter: 'opengl'"},
      {{"--look", "crt", "--presenter", "surface"}, "--look crt: only OpenGL draws it"},
      {{"--rendered=1440x1000"}, "--rendered: '1440x1000' is not WIDTHxHEIGHT of 4:3"},
      {{"--rendered=1441x1081"}, "--rendered: '1441x1081'"},  // 4:3 but odd
      {{"--rendered=160x120"}, "--rendered: '160x120'"},
      {{"--rendered=1440"}, "--rendered: '1440'"},
      {{"--rendered=x"}, "--rendered: 'x'"},
      {{"--rendered", "--no-aspect"}, "--rendered: draws the 4:3 picture"},
      {{"--rendered", "--record", dir + "/a.gif"}, "a GIF holds the exact frames only"},
      {{"--headless=yes"}, "--headless"},
      {{"--keys", "10"}, "--keys"},
      {{"--keys", "10:"}, "--keys"},
      {{"--keys", ":esc"}, "--keys"},
      {{"--keys", "0:esc"}, "--keys"},
      {{"--keys", "10:escape"}, "unknown key 'escape'"},
      {{"--keys", "10:esc,"}, "--keys"},
      {{"--keys", "10:e sc"}, "unknown key 'e sc'"},
      {{"--keys", "10:esc,,20:q"}, "--keys: '' is not FRAME:KEY"},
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

// Reading the command line makes no file, not even for a moment: whether the files can be
// written is checked after it, by the host.
TEST(HostOptions, ParsingTouchesNoFile) {
  const std::string dir = test_support::temp_dir();
  CreationWatch watch(dir);
  vpc::HostOptions o;
  std::string message;
  ASSERT_EQ(parse_only({"--headless", "--frames", "5", "--record", dir + "/r.gif", "--record",
                        dir + "/r.webm", "--screenshot", "2:" + dir + "/s.png"},
                       o, message),
            vpc::ParseOutcome::run)
      << message;
  EXPECT_EQ(watch.made(), std::vector<std::string>{});
  ASSERT_TRUE(vpc::check_outputs(o, message)) << message;
  EXPECT_EQ(watch.made().size(), 3u) << "a trial file made (and removed) for each output";
  // A file that cannot be written passes the parse, and the check refuses it.
  vpc::HostOptions unwritable;
  ASSERT_EQ(parse_only({"--record", "/no/such/dir/a.gif"}, unwritable, message),
            vpc::ParseOutcome::run);
  EXPECT_FALSE(vpc::check_outputs(unwritable, message));
  EXPECT_NE(message.find("--record: cannot write '/no/such/dir/a.gif'"), std::string::npos)
      << message;
}

// Every option the table says has an effect only in a window is refused with --headless.
TEST(HostOptions, WindowOptionsAreRefusedHeadless) {
  const struct {
    const char* name;
    const char* value;  // nullptr: a switch
  } samples[] = {{"--scale", "2"},   {"--fullscreen", nullptr},  {"--fullscreen-70", nullptr},
                 {"--vrr", nullptr}, {"--presenter", "surface"}, {"--look", "crt"}};
  int window_options = 0;
  for (const vpc::OptionInfo& option : vpc::host_option_table()) {
    if (option.scope == vpc::OptionScope::anywhere) continue;
    ++window_options;
    SCOPED_TRACE(option.name);
    const auto sample = std::find_if(std::begin(samples), std::end(samples), [&](const auto& s) {
      return s.name == std::string(option.name);
    });
    ASSERT_NE(sample, std::end(samples)) << "no sample value for a window option";
    std::vector<std::string> args{"--headless", "--frames", "5", option.name};
    if (sample->value != nullptr) args.push_back(sample->value);
    vpc::HostOptions o;
    std::string message;
    EXPECT_EQ(parse(args, o, message), vpc::ParseOutcome::error);
    EXPECT_EQ(message, std::string(option.name) + ": there is no window with --headless");
    // A rendered capture draws the look headless too; the window's own options stay refused.
    args.push_back("--rendered");
    vpc::HostOptions rendered;
    if (option.scope == vpc::OptionScope::window_or_rendered) {
      EXPECT_EQ(parse(args, rendered, message), vpc::ParseOutcome::run) << message;
    } else {
      EXPECT_EQ(parse(args, rendered, message), vpc::ParseOutcome::error);
      EXPECT_EQ(message, std::string(option.name) + ": there is no window with --headless");
    }
  }
  EXPECT_EQ(window_options, static_cast<int>(std::size(samples)));
}

// Every name the file system takes can be recorded to, though its temporary's name is longer.
TEST(HostOptions, TakesEveryNameLengthTheFileSystemDoes) {
  const std::string dir = test_support::temp_dir();
  // Lengths of the whole file name: for 255, 251 letters and the four characters of ".gif". The
  // case refused above as too long has 252 letters and ".png", which makes 256.
  for (size_t length : {243, 244, 251, 255}) {
    SCOPED_TRACE(length);
    const std::string gif = dir + "/" + std::string(length - 4, 'n') + ".gif";
    vpc::HostOptions o;
    std::string message;
    // Dropping the last three characters keeps the dot, so the screenshot's name is exactly as
    // long as the recording's.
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
    // The child gives up root before parsing, so that the target belongs to somebody else.
    bool sticky_other_user;
    const char* names;
  } cases[] = {
      {"immutable", FS_IMMUTABLE_FL, false, "immutable"},
      {"append-only", FS_APPEND_FL, false, "append-only"},
      {"another user's file in a sticky folder", 0, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's index names its folder, so the second case gets "1". This works only because `c`
    // is a reference into the array; a copy would have an unrelated address.
    const std::string folder = dir + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    // mkdir's mode is cut down by the umask: 022 would leave 01755. The other user must be able to
    // write to the folder, or plain permissions would stand in the way instead of the sticky bit.
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const std::string target = folder + "/run.gif";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // any flag forbids writing. The test runs as root, which therefore owns the file.
    std::ofstream(target) << "kept";
    int fd = open(target.c_str(), O_RDONLY);
    int flags = c.flags;
    // A case without flags has nothing to set and counts as ready without the ioctl.
    const bool flagged = c.flags == 0 || ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    if (!flagged) continue;  // a file system without the flag
    // Giving up root cannot be undone, so the parse happens in a child while the parent stays root
    // and can clear the flags afterwards. An expectation that failed in the child would not reach
    // the parent's results, so the child answers through its exit status.
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first: once the user is no longer root, setgid would be refused. Status 3
      // means the switch failed, 1 that the parse gave the wrong result.
      if (c.sticky_other_user && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      vpc::HostOptions o;
      std::string message;
      // An error for some other reason does not count; the message has to give the expected one.
      const bool refused = parse({"--record", target}, o, message) == vpc::ParseOutcome::error &&
                           message.find(c.names) != std::string::npos;
      if (!refused) fprintf(stderr, "%s\n", message.c_str());
      // _exit skips the exit handlers and stream flushing that the child inherited from the test
      // program. The message above still gets out, as stderr is not buffered.
      _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Not even root can delete an immutable or append-only file, so the flags must come off before
    // the folder can be cleaned up.
    flags = 0;
    // Opened for reading again, because an immutable file cannot be opened for writing, and the
    // ioctl needs no more than this.
    fd = open(target.c_str(), O_RDONLY);
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
  }
}

TEST(HostOptions, TheProgramExitsWithStatusTwoBeforeAnythingRuns) {
  const std::string dir = test_support::temp_dir();
  // The bad key comes after a screenshot that is acceptable by itself. If options were acted on as
  // they were read, or the program ran at all, ok.png could be left behind.
  auto r = test_support::run(
      INTRO_PATH, {"--headless", "--screenshot", "1:" + dir + "/ok.png", "--keys", "5:nokey"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--keys: unknown key 'nokey'"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir + "/ok.png").good());
}

// What a user sees of a mistake: the whole of stderr and the exit status, from the programs and
// from the scripts in tools/.
TEST(HostOptions, EachMistakeGetsOneClearMessage) {
  const std::string dir = test_support::temp_dir();
  const std::string hint = "Try 'intro --help'.\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of it, or with `in_err` a part
    bool in_err = false;
  } cases[] = {
      {"one hint", {"--bogus"}, 2, "intro: --bogus: unknown option\n" + hint},
      {"a word, not an option",
       {"extra"},
       2,
       "intro: 'extra': unexpected argument (options begin with --)\n" + hint},
      {"a size for no window",
       {"--headless", "--frames", "5", "--scale", "2"},
       2,
       "intro: --scale: there is no window with --headless\n" + hint},
      {"fullscreen with no window",
       {"--fullscreen", "--headless", "--frames", "5"},
       2,
       "intro: --fullscreen: there is no window with --headless\n" + hint},
      {"a presenter for no window",
       {"--headless", "--frames", "5", "--presenter", "gpu"},
       2,
       "intro: --presenter: there is no window with --headless\n" + hint},
      {"a slip of a letter",
       {"--frame", "100"},
       2,
       "intro: --frame: unknown option (did you mean --frames?)\n" + hint},
      {"the start of a name",
       {"--head"},
       2,
       "intro: --head: unknown option (did you mean --headless?)\n" + hint},
      {"nothing near", {"--colour"}, 2, "intro: --colour: unknown option\n" + hint},
      {"key names in capitals and a list with spaces",
       {"--headless", "--frames", "3", "--keys", "1:ESC, 2:Space"},
       0,
       ""},
      // The command it advises runs as it stands.
      {"no display",
       {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=" + dir,
        INTRO_PATH},
       1,
       "; run it headless, as in 'intro --headless --frames 700 --record intro.gif', or under "
       "Xvfb\n",
       true},
      {"the advice", {"--headless", "--frames", "700", "--record", dir + "/intro.gif"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool through_env = c.args.size() > 1 && c.args[0] == "-u";
    auto r = test_support::run(through_env ? "/usr/bin/env" : INTRO_PATH, c.args);
    EXPECT_EQ(r.exit_code, c.status);
    if (c.in_err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // A copy of each script, away from the checkout: --help must print its usage and end there,
  // where anything else would fail at once for want of tools/install-deps.
  for (const char* script : {"run", "test"}) {
    SCOPED_TRACE(script);
    const std::string copy = dir + "/tools/" + script;
    mkdir((dir + "/tools").c_str(), 0755);
    std::ifstream in(std::string(DEMOS_SOURCE_DIR) + "/tools/" + script);
    std::ofstream(copy) << in.rdbuf();
    chmod(copy.c_str(), 0755);
    auto r = test_support::run(copy, {"--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(std::string("usage: tools/") + script, 0), 0u) << r.out;
  }
}

TEST(HostOptions, HelpAndVersionSayWhatTheyShould) {
  auto help = test_support::run(INTRO_PATH, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--screenshot FRAME:FILE.png"), std::string::npos);
  // Plain `man intro` opens the system's intro(1).
  EXPECT_NE(help.out.find("man 6vga intro"), std::string::npos) << help.out;
  // Every exit status and environment variable of their tables, each on a line of its own.
  for (auto table : {vpc::exit_status_table(), vpc::environment_table()}) {
    for (const vpc::ReferenceRow& row : table) {
      std::string key = row.key;
      key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == '{' || c == '}'; }),
                key.end());
      EXPECT_NE(help.out.find("\n  " + key), std::string::npos) << key << "\n" << help.out;
    }
  }
  // The cycler's help names the cycler's page, and nothing of the intro's.
  auto cycler = test_support::run(CYCLER_PATH, {"--help"});
  EXPECT_EQ(cycler.exit_code, 0);
  EXPECT_NE(cycler.out.find("man 6vga cycler"), std::string::npos) << cycler.out;
  EXPECT_EQ(cycler.out.find("intro"), std::string::npos) << cycler.out;
  auto version = test_support::run(INTRO_PATH, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("intro ", 0), 0u);
}

}  // namespace
