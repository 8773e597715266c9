// The host's thread stacks: a size of their own whatever `ulimit -s` gave, and room for a
// signal handler once a thread has overflowed its stack. Each case runs in a child process, as
// both change the process for good.
#include "thread_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>

namespace {

// How a child running `body` ended: its exit status, or 128 + the signal that ended it.
int in_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Recurses until the stack runs out, long before the bound.
volatile int depth_bound = 1 << 30;
int deeper(int n) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  if (n >= depth_bound) return 0;
  return deeper(n + 1) + frame[0];
}

constexpr int handled = 42;
void on_overflow(int) {
  _exit(handled);
}

TEST(ThreadStack, AThreadThatOverflowsItsStackStillRunsItsHandler) {
  struct Case {
    const char* what;
    bool signal_stack;
    int ends;
  } cases[] = {
      {"with a signal stack", true, handled},
      // The handler would need the very stack that ran out: the kernel ends the process.
      {"without one", false, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in_child([&] {
                struct sigaction action = {};
                action.sa_handler = on_overflow;
                action.sa_flags = SA_ONSTACK;
                sigemptyset(&action.sa_mask);
                sigaction(SIGSEGV, &action, nullptr);
                std::thread thread([&] {
                  std::optional<vpc::SignalStack> stack;
                  if (c.signal_stack) {
                    stack.emplace();
                  } else {
                    // Sanitizers give their threads one of their own.
                    stack_t none = {};
                    none.ss_flags = SS_DISABLE;
                    sigaltstack(&none, nullptr);
                  }
                  deeper(0);
                });
                thread.join();
              }),
              c.ends);
  }
}

// The stack size a new thread gets, in a process whose default was `before` when the host's
// own size was given.
size_t new_threads_stack(size_t before) {
  size_t size = 0;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 0;
  const int status = in_child([&] {
    pthread_attr_t attr;
    pthread_getattr_default_np(&attr);
    pthread_attr_setstacksize(&attr, before);  // as a small or large `ulimit -s` would
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    vpc::give_threads_a_stack_size_of_their_own();
    std::thread thread([&] {
      pthread_attr_t own;
      size_t got = 0;
      if (pthread_getattr_np(pthread_self(), &own) == 0) {
        pthread_attr_getstacksize(&own, &got);
        pthread_attr_destroy(&own);
      }
      if (write(pipe_fds[1], &got, sizeof got) != sizeof got) _exit(1);
    });
    thread.join();
  });
  if (status != 0 || read(pipe_fds[0], &size, sizeof size) != sizeof size) size = 0;
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  return size;
}

TEST(ThreadStack, ThreadsMadeAfterwardsHaveAtLeastTheHostsSize) {
  struct Case {
    size_t before;
    size_t at_least;
  } cases[] = {
      {size_t{64} << 10, vpc::thread_stack_size},  // ulimit -s 64
      {size_t{32} << 20, size_t{32} << 20},        // a larger limit is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " bytes before");
    const size_t got = new_threads_stack(c.before);
    EXPECT_GE(got, c.at_least);
    EXPECT_LT(got, c.at_least + (size_t{1} << 20));
  }
}

}  // namespace
