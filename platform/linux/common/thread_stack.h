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

// Gives the calling thread an alternate stack for its signal handlers (those installed with
// SA_ONSTACK), so that a thread that overflowed its own stack can still run one. Returns the
// stack's memory and size, or null; `previous` is the stack it replaces.
inline void* start_signal_stack(size_t& size, stack_t& previous) {
  const long wanted = sysconf(_SC_SIGSTKSZ);
  size = wanted > 65536 ? static_cast<size_t>(wanted) : 65536;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, &previous) != 0) {
    munmap(memory, size);
    return nullptr;
  }
  return memory;
}

// An alternate signal stack for the calling thread while the object lives.
class SignalStack {
 public:
  SignalStack() : memory_(start_signal_stack(size_, previous_)) {}
  ~SignalStack() {
    if (memory_ == nullptr) return;
    sigaltstack(&previous_, nullptr);
    munmap(memory_, size_);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  size_t size_ = 0;
  stack_t previous_ = {};
  void* memory_ = nullptr;
};

}  // namespace vpc
