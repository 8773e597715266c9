// F12's screenshots, as the window saves them into the current directory.
#include "screenshot_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_frame.h"
#include "test_support.h"

namespace {

// The current directory for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) back_ = here;
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~InFolder() {
    if (!back_.empty() && chdir(back_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  }

 private:
  std::string back_;
};

TEST(NumberedScreenshot, AFolderItCannotWriteInIsNamed) {
  // Root writes in any folder of a disk: a kernel file system refuses even root.
  std::string dir = "/sys";
  if (geteuid() != 0) {
    dir = test_support::temp_dir();
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  }
  TestFrame frame;
  testing::internal::CaptureStderr();
  {
    InFolder in(dir);
    vpc::save_numbered_screenshot("intro", frame.view(), true);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("intro: screenshot: cannot save 'intro-0001.png' in '" + dir + "': ", 0), 0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  if (dir != "/sys") chmod(dir.c_str(), 0755);
}

}  // namespace
