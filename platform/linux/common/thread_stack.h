// Stacks that do not depend on the stack limit the process was started with (`ulimit -s`):
// the encoders' threads need more than a small limit gives, and a thread that overflows its
// stack anyway still needs room for the handler that removes the unfinished files.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vpc {

// What a thread is given at least: the usual limit's size.
constexpr size_t thread_stack_size = size_t{8} << 20;

// Every thread made after this call without a size of its own, by the host or by a library
// (the encoders make theirs), gets at least thread_stack_size instead of the limit's size.
inline void give_threads_a_stack_size_of_their_own() {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  size_t size = 0;
  if (pthread_attr_getstacksize(&attr, &size) == 0 && size < thread_stack_size &&
      pthread_attr_setstacksize(&attr, thread_stack_size) == 0)
    pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

// An alternate stack for the calling thread's signal handlers (those installed with
// SA_ONSTACK), so that a thread that overflowed its own stack can still run one. While the
// object lives; the main thread keeps one for the life of the process.
class SignalStack {
 public:
  SignalStack() {
    const long wanted = sysconf(_SC_SIGSTKSZ);
    size_ = wanted > 65536 ? static_cast<size_t>(wanted) : 65536;
    memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory_ == MAP_FAILED) {
      memory_ = nullptr;
      return;
    }
    stack_t stack = {};
    stack.ss_sp = memory_;
    stack.ss_size = size_;
    stack_t previous = {};
    if (sigaltstack(&stack, &previous) != 0) {
      munmap(memory_, size_);
      memory_ = nullptr;
      return;
    }
    previous_ = previous;
  }
  ~SignalStack() {
    if (memory_ == nullptr) return;
    sigaltstack(&previous_, nullptr);
    munmap(memory_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
  stack_t previous_ = {};
};

}  // namespace vpc
