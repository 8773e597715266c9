#include "encoder_pool.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace vpc {

constexpr int64_t frame_budget_mib = 32;
// The program, its libraries and what the allocator keeps, and the frame budget: what a run
// with one encoder takes besides the encoder.
constexpr int64_t rest_of_run_mib = 48 + frame_budget_mib;

int64_t frame_budget_bytes() {
  if (const char* set = getenv("DEMOS_VIDEO_FRAME_BUDGET"); set != nullptr && atoll(set) > 0)
    return atoll(set);
  return frame_budget_mib << 20;
}

int64_t memory_bound_mib() {
  if (const char* set = getenv("DEMOS_VIDEO_MEMORY_MIB"); set != nullptr && atoll(set) > 0)
    return atoll(set);
  constexpr int64_t bound = 1024;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return bound;
  const int64_t machine_mib = static_cast<int64_t>(pages) * page >> 20;
  return machine_mib < 8 * bound ? machine_mib / 8 : bound;
}

int usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

EncoderPool& EncoderPool::shared() {
  static EncoderPool* pool =
      new EncoderPool(memory_bound_mib() - rest_of_run_mib, 2 * usable_processors(),
                      frame_budget_bytes());
  return *pool;
}

void EncoderPool::reserve(const EncoderCost& cost) {
  std::lock_guard<std::mutex> lock(mutex_);
  mib_ -= cost.mib;
  processors_ -= cost.processors;
}

bool EncoderPool::try_take(const EncoderCost& cost) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mib_ < cost.mib || processors_ < cost.processors) return false;
  mib_ -= cost.mib;
  processors_ -= cost.processors;
  return true;
}

void EncoderPool::give(const EncoderCost& cost) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mib_ += cost.mib;
    processors_ += cost.processors;
  }
  tell();
}

bool EncoderPool::try_take_bytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frame_bytes_ < bytes) return false;
  frame_bytes_ -= bytes;
  return true;
}

void EncoderPool::reserve_bytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_bytes_ -= bytes;
}

void EncoderPool::give_bytes(int64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_bytes_ += bytes;
  }
  tell();
}

void EncoderPool::tell() {
  std::vector<PoolListener*> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners = listeners_;
    ++telling_;
  }
  // A listener takes its own lock to hear this: never under the pool's, which it takes under
  // its own.
  for (PoolListener* l : listeners) l->pool_changed();
  std::lock_guard<std::mutex> lock(mutex_);
  --telling_;
  told_.notify_all();
}

void EncoderPool::listen(PoolListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(listener);
}

void EncoderPool::stop_listening(PoolListener* listener) {
  std::unique_lock<std::mutex> lock(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  told_.wait(lock, [this] { return telling_ == 0; });
}

int64_t EncoderPool::free_mib() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mib_;
}

}  // namespace vpc
