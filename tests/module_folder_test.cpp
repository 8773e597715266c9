// Where a copy of a program looks for its modules: the installed record, else the build's own
// folder for the build's own executables, and nowhere else.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A file the test puts in a folder it does not own, removed however the test ends.
struct PlacedFile {
  explicit PlacedFile(std::string p) : path(std::move(p)) {}
  ~PlacedFile() { fs::remove(path); }
  std::string path;
};

// An installed copy uses the folder its record names even where it sits in the build's folder:
// that path, gone with the build, could be made again by anyone to point at the installed
// executables' folder and make every run refuse its modules.
TEST(ModuleFolder, AnInstalledCopyLooksAtItsRecordBeforeTheBuildsFolder) {
  const std::string dir = test_support::temp_dir();
  const std::string modules = dir + "/modules";  // the installation's, empty
  fs::create_directory(modules);
  const PlacedFile copy(fs::path(INTRO_PATH).parent_path().string() + "/intro-installed-" +
                        std::to_string(getpid()));
  fs::copy_file(INTRO_PATH, copy.path);
  ASSERT_EQ(test_support::run(SET_MODULE_FOLDER_PATH, {copy.path, modules}).exit_code, 0);
  const auto r =
      test_support::run(copy.path, {"--headless", "--frames", "3", "--record", dir + "/a.mkv"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("demos_video.so, which is not in " + fs::canonical(modules).string()),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir + "/a.mkv"));
}

// Without /proc the build's own executable cannot tell where it is: it says so, rather than
// that it is not in the build's folder.
TEST(ModuleFolder, WithoutProcTheMessageSaysWhatIsMissing) {
  // A mount namespace of its own, with /proc covered by an empty file system.
  if (test_support::run("/usr/bin/unshare", {"-m", "/bin/true"}).exit_code != 0) {
    fprintf(stderr, "\n*** NOT RUN: no mount namespace of its own can be made here ***\n\n");
    GTEST_SKIP() << "unshare -m fails";
  }
  const std::string dir = test_support::temp_dir();
  const auto r = test_support::run(
      "/usr/bin/unshare", {"-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
                           INTRO_PATH, "--headless", "--frames", "3", "--record", dir + "/a.mkv"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot tell which folder it is in"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/proc"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not in the build's folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/a.mkv"));
}

}  // namespace
