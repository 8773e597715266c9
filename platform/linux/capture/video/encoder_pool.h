// The encoders of every recording of a run come out of one pool, so that the memory bound
// holds for the run however many recordings it makes: each recording is always given one
// encoder (so that none waits on another for ever), and takes more while the pool has room
// in memory and in processors.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace vpc {

struct EncoderCost {
  int64_t mib = 0;     // memory one encoder takes
  int processors = 0;  // in halves of a processor: an encoder of n threads keeps n + 1 busy
};

// Told when the pool has room again; called with no lock of the pool's held.
class PoolListener {
 public:
  virtual ~PoolListener() = default;
  virtual void pool_changed() = 0;
};

class EncoderPool {
 public:
  EncoderPool(int64_t mib, int processors, int64_t frame_bytes)
      : mib_(mib), processors_(processors), frame_bytes_(frame_bytes) {}

  // The pool of this process: the memory bound (memory_bound_mib) less what the rest of a run
  // takes, and the processors this process may run on.
  static EncoderPool& shared();

  // A recording's own encoder, and what the recording keeps besides: given even when the pool
  // is spent (on a machine too small for the recordings asked, the bound gives way rather than
  // the run).
  void reserve(const EncoderCost& cost);
  // Another encoder, if the pool has room for it.
  bool try_take(const EncoderCost& cost);
  // Back to the pool, whether reserved or taken; the listeners are told.
  void give(const EncoderCost& cost);

  // The frames waiting for their encoders, deflated, share one budget of bytes too. A
  // recording with none waiting may always keep one (reserve_bytes), so that it never waits
  // on another's.
  bool try_take_bytes(int64_t bytes);
  void reserve_bytes(int64_t bytes);
  void give_bytes(int64_t bytes);

  void listen(PoolListener* listener);
  void stop_listening(PoolListener* listener);  // no call to it is under way on return

  int64_t free_mib() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable told_;
  int64_t mib_;
  int processors_;
  int64_t frame_bytes_;
  std::vector<PoolListener*> listeners_;
  int telling_ = 0;  // gives telling listeners outside the lock
  void tell();
};

// Bytes of deflated frames that may wait for their encoders in a run: room for every
// encoder's chunk many times over, and at worst 500 frames that do not deflate at all.
// DEMOS_VIDEO_FRAME_BUDGET (bytes), meant for tests, sets another.
int64_t frame_budget_bytes();

// The most memory the video recordings of one run take together, in MiB: 1 GiB, or an eighth
// of the machine's memory where that is less (under 8 GiB). DEMOS_VIDEO_MEMORY_MIB, meant for
// tests, sets another.
int64_t memory_bound_mib();

// The processors this process may run on.
int usable_processors();

}  // namespace vpc
