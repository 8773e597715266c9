// Closed standard descriptors are filled before anything is opened, in this process: each case
// closes some of 0, 1 and 2 (the others on a pipe of the test's own), fills them, opens a file
// as a recording would, and puts the test's own descriptors back before anything is checked,
// since a check that fails writes to standard output.
#include "standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// What one descriptor was, seen through fstat and its flags; open false if it was closed.
struct Seen {
  bool open = false;
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  mode_t mode = 0;
  int access = 0;
};

Seen see(int fd) {
  Seen s;
  struct stat st;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fstat(fd, &st) != 0) return s;
  s = {true, st.st_dev, st.st_ino, st.st_rdev, st.st_mode, flags & O_ACCMODE};
  return s;
}

// The test's own standard descriptors, kept aside while a case changes 0, 1 and 2, and put
// back however it ends.
class StandardDescriptors : public testing::Test {
 protected:
  void SetUp() override {
    for (int fd = 0; fd <= 2; ++fd) {
      kept_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      ASSERT_GE(kept_[fd], 0);
    }
  }
  void TearDown() override { restore(); }
  void restore() {
    for (int fd = 0; fd <= 2; ++fd)
      if (kept_[fd] >= 0) dup2(kept_[fd], fd);
  }
  ~StandardDescriptors() override {
    for (int fd : kept_)
      if (fd >= 0) close(fd);
  }

 private:
  int kept_[3] = {-1, -1, -1};
};

TEST_F(StandardDescriptors, ClosedOnesGetNullAndTheFirstFileOpenedIsNoneOfThem) {
  struct stat null_st;
  ASSERT_EQ(stat("/dev/null", &null_st), 0);
  struct Case {
    const char* what;
    bool closed[3];
  } cases[] = {
      {"none closed", {false, false, false}},
      {"input closed", {true, false, false}},
      {"output closed", {false, true, false}},
      {"error closed", {false, false, true}},
      {"output and error closed", {false, true, true}},
      {"input and error closed, output open between them", {true, false, true}},
      {"all three closed", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    dup2(pipe_fds[0], 0);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    Seen before[3], after[3];
    for (int fd = 0; fd <= 2; ++fd) {
      before[fd] = see(fd);
      if (c.closed[fd]) close(fd);
    }
    vpc::fill_closed_standard_descriptors();
    for (int fd = 0; fd <= 2; ++fd) after[fd] = see(fd);
    const int recording = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    restore();
    ASSERT_GE(recording, 0);
    close(recording);

    EXPECT_GT(recording, 2);
    for (int fd = 0; fd <= 2; ++fd) {
      SCOPED_TRACE(testing::Message() << "descriptor " << fd);
      ASSERT_TRUE(before[fd].open);
      EXPECT_TRUE(after[fd].open);
      if (!after[fd].open) continue;
      if (c.closed[fd]) {
        EXPECT_TRUE(S_ISCHR(after[fd].mode));
        EXPECT_EQ(after[fd].rdev, null_st.st_rdev);
        EXPECT_EQ(after[fd].access, fd == 0 ? O_RDONLY : O_WRONLY);
      } else {  // the pipe it was on, untouched
        EXPECT_EQ(after[fd].dev, before[fd].dev);
        EXPECT_EQ(after[fd].ino, before[fd].ino);
        EXPECT_EQ(after[fd].access, before[fd].access);
      }
    }
  }
}

}  // namespace
