// The runs' files at the edges: a file size limit, a signal while a file is being made, a small
// stack, the folder renamed under the run, another user's file at the final name. Whatever
// happens, each file is finished or gone, never left half-written as a temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "test_support.h"
#include "video_decode.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A GIF finished and put in place: it ends with the trailer.
bool finished_gif(const std::string& path) {
  const std::string gif = slurp(path);
  return gif.size() > 6 && gif.substr(0, 6) == "GIF89a" && gif.back() == ';';
}

// Runs `command` under sh, for the limits only the shell's ulimit sets.
test_support::RunResult run_limited(const std::string& limits, const std::string& program,
                                    const std::vector<std::string>& args) {
  std::string command = limits + "; exec '" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  return test_support::run("/bin/sh", {"-c", command});
}

// Waits until every one of `finals` in `dir` has a temporary that something has been written
// to: the run is past its trial files and recording. False if that never comes.
bool wait_for_temporaries(const std::string& dir, const std::vector<std::string>& finals) {
  const timespec nap = {0, 5'000'000};
  for (int tries = 0; tries < 6000; ++tries) {
    size_t found = 0;
    std::error_code error;
    for (const std::string& final_name : finals) {
      for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename();
        if (name.rfind(final_name + ".tmp", 0) == 0 && entry.file_size(error) > 0) {
          ++found;
          break;
        }
      }
    }
    if (found == finals.size()) return true;
    nanosleep(&nap, nullptr);
  }
  return false;
}

// Past `ulimit -f` a write fails with EFBIG like any other failed write: the run names the
// file, fails, and finishes the others, instead of being killed by SIGXFSZ with nothing kept.
TEST(OutputFiles, AWritePastTheFileSizeLimitFailsThatFileAlone) {
  struct Case {
    const char* over;  // the recording that outgrows the limit
  } cases[] = {{"run.gif"}, {"run.mkv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    const std::string dir = test_support::temp_dir();
    // 100 KiB: a few frames' screenshot fits, 3,000 frames of either recording do not.
    const auto r = run_limited("ulimit -f 100", INTRO_PATH,
                               {"--headless", "--frames", "3000", "--screenshot",
                                "5:" + dir + "/shot.png", "--record", dir + "/" + c.over});
    EXPECT_EQ(r.killed_by, 0);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("'" + dir + "/" + c.over + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_TRUE(test_support::read_png(dir + "/shot.png").ok);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"shot.png"});
  }
}

// With a small stack limit (the limit every thread gets by default) the encoders still have
// room: the video is finished, nothing is left.
TEST(OutputFiles, ASmallStackLimitStillFinishesTheVideo) {
  for (const char* name : {"run.mp4", "run.webm"}) {
    SCOPED_TRACE(name);
    const std::string dir = test_support::temp_dir();
    const auto r = run_limited("ulimit -s 64", INTRO_PATH,
                               {"--headless", "--frames", "200", "--record", dir + "/" + name});
    EXPECT_EQ(r.killed_by, 0);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto video = test_support::decode_video(dir + "/" + name, {});
    EXPECT_TRUE(video.ok) << video.error;
    EXPECT_EQ(video.times.size(), 200u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{name});
  }
}

// Runs `program` traced, and sends it `signal_number` the moment the `nth` file it opens
// with ".tmp" in its name is created, as the open returns and before the program has done
// anything more; then lets it run on. Returns the program's wait status.
int signal_as_a_temporary_is_created(const std::string& program,
                                     const std::vector<std::string>& args, int nth,
                                     int signal_number, bool& sent) {
  sent = false;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return status;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  std::set<pid_t> known{pid};
  std::map<pid_t, uint64_t> calling;  // the system call each thread is in
  int seen = 0;
  for (;;) {
    const pid_t tid = waitpid(-1, &status, __WALL);
    if (tid < 0) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid == pid) return status;
      continue;
    }
    int deliver = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info = {};
      if (!sent && ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) calling[tid] = info.entry.nr;
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && calling[tid] == SYS_openat &&
            !info.exit.is_error) {
          char name[4096] = {};
          const std::string link =
              "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(info.exit.rval);
          if (readlink(link.c_str(), name, sizeof name - 1) > 0 && strstr(name, ".tmp") &&
              ++seen == nth) {
            kill(pid, signal_number);
            sent = true;
          }
        }
      }
    } else if (status >> 16 != 0) {
      // A new thread or the exec: nothing to deliver.
    } else if (stop == SIGSTOP && known.insert(tid).second) {
      // A new thread's first stop.
    } else {
      deliver = stop;
    }
    // Once the signal is sent the run goes on untraced by system call.
    ptrace(sent ? PTRACE_CONT : PTRACE_SYSCALL, tid, nullptr, deliver);
  }
}

// A signal that ends the run just as a file is created still removes it: from the open to the
// moment the handler can know of the file, the signal waits.
TEST(OutputFiles, ASignalAsAFileIsCreatedLeavesNoTemporary) {
  struct Case {
    const char* what;
    int nth;  // which file with .tmp in its name
  } cases[] = {
      {"the trial file made as the options are read, before any thread", 1},
      {"the GIF's own file, made by the recorder's thread while the program runs", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_support::temp_dir();
    bool sent = false;
    const int status = signal_as_a_temporary_is_created(
        INTRO_PATH, {"--headless", "--frames", "100000", "--record", dir + "/run.gif"}, c.nth,
        SIGUSR1, sent);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    EXPECT_EQ(names_in(dir), std::set<std::string>{});
  }
}

// A folder renamed under a run still gets its finished files, in its new place: the run holds
// the folder, not its name.
TEST(OutputFiles, AFolderRenamedDuringTheRunGetsItsFiles) {
  struct Case {
    const char* what;
    bool another_at_its_name;  // a new folder made where it was
  } cases[] = {{"renamed", false}, {"renamed, and another made at its old name", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_support::temp_dir();
    const std::string out = dir + "/out", moved = dir + "/moved";
    fs::create_directory(out);
    bool renamed = false;
    const auto r =
        test_support::run_meanwhile(INTRO_PATH,
                                    {"--headless", "--frames", "4000000000", "--record",
                                     out + "/run.gif", "--record", out + "/run.mkv"},
                                    [&](pid_t pid) {
                                      if (wait_for_temporaries(out, {"run.gif", "run.mkv"}) &&
                                          rename(out.c_str(), moved.c_str()) == 0) {
                                        renamed = true;
                                        if (c.another_at_its_name) fs::create_directory(out);
                                      }
                                      kill(pid, SIGINT);
                                    });
    ASSERT_TRUE(renamed);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    EXPECT_EQ(names_in(moved), (std::set<std::string>{"run.gif", "run.mkv"}));
    EXPECT_TRUE(finished_gif(moved + "/run.gif"));
    const auto video = test_support::decode_video(moved + "/run.mkv", {});
    EXPECT_TRUE(video.ok) << video.error;
    if (c.another_at_its_name) {
      EXPECT_EQ(names_in(out), std::set<std::string>{});
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// Runs `command` as `uid` (and its group), with no other groups.
std::vector<std::string> as_user(uid_t uid, std::vector<std::string> command) {
  const std::string id = std::to_string(uid);
  std::vector<std::string> args{"--reuid=" + id, "--regid=" + id, "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

// Whether this test can act as other users: root, with setpriv to become them.
bool can_be_other_users(std::string& why) {
  if (geteuid() != 0) {
    why = "the test is not run as root";
    return false;
  }
  const auto r = test_support::run("/usr/bin/setpriv", as_user(64001, {"/bin/true"}));
  if (r.exit_code != 0) {
    why = "setpriv cannot become another user: " + r.err;
    return false;
  }
  return true;
}

// In a sticky folder (/tmp) another user's file at the final name cannot be replaced: the
// finished recording is kept under a free name beside it, and the run says where.
TEST(OutputFiles, AnotherUsersFileAtTheFinalNameInAStickyFolderKeepsTheRecordingBesideIt) {
  std::string why;
  if (!can_be_other_users(why)) {
    fprintf(stderr, "\n*** NOT RUN: another user is needed and %s ***\n\n", why.c_str());
    GTEST_SKIP() << why;
  }
  const uid_t runner = 64001, other = 64002;
  // A copy that loads its modules from a folder of its own: the build's may not be reachable
  // by another user.
  const std::string base = test_support::temp_dir();
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  const std::string bin = base + "/bin";
  fs::create_directory(bin);
  const std::string built = fs::path(INTRO_PATH).parent_path();
  fs::copy_file(INTRO_PATH, bin + "/intro");
  for (const char* module : {"demos_video.so", "demos_window.so"})
    fs::copy_file(built + "/" + module, bin + "/" + module);
  ASSERT_EQ(test_support::run(SET_MODULE_FOLDER_PATH, {bin + "/intro", bin}).exit_code, 0);
  struct Case {
    const char* name;
    const char* kept;
  } cases[] = {{"run.mkv", "run-1.mkv"}, {"run.gif", "run-1.gif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = base + "/shared-" + c.name;
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string final_path = shared + "/" + c.name;
    bool touched = false;
    const auto r = test_support::run_meanwhile(
        "/usr/bin/setpriv",
        as_user(runner,
                {bin + "/intro", "--headless", "--frames", "4000000000", "--record", final_path}),
        [&](pid_t pid) {
          touched =
              wait_for_temporaries(shared, {c.name}) &&
              test_support::run("/usr/bin/setpriv", as_user(other, {"/usr/bin/touch", final_path}))
                      .exit_code == 0;
          kill(pid, SIGINT);
        });
    ASSERT_TRUE(touched);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;  // the stop's own status
    const std::string kept = shared + "/" + c.kept;
    EXPECT_NE(r.err.find("kept as '" + kept + "'"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(shared), (std::set<std::string>{c.name, c.kept}));
    struct stat st = {};
    ASSERT_EQ(stat(final_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, runner);
    if (std::string(c.name).ends_with(".gif")) {
      EXPECT_TRUE(finished_gif(kept));
    } else {
      const auto video = test_support::decode_video(kept, {});
      EXPECT_TRUE(video.ok) << video.error;
    }
  }
}

}  // namespace
