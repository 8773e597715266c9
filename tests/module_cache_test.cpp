// Each module is loaded once for the process, whichever thread asks first, and a module that
// would not load is not tried again.
#include "module_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> loads{0};
int entry_point = 0;

void* counted_load(const std::string&, std::string&) {
  ++loads;
  return &entry_point;
}

void* failing_load(const std::string&, std::string& error) {
  ++loads;
  error = "it will not load";
  return nullptr;
}

TEST(ModuleCache, EachModuleLoadsOnceForEveryThread) {
  loads = 0;
  std::vector<std::thread> threads;
  std::atomic<int> same{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      std::string error;
      if (vpc::module_entry_once("test_counted.so", counted_load, error) == &entry_point) ++same;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(same, 8);
}

TEST(ModuleCache, AFailureIsKeptWithItsError) {
  loads = 0;
  for (int i = 0; i < 3; ++i) {
    std::string error;
    EXPECT_EQ(vpc::module_entry_once("test_failing.so", failing_load, error), nullptr);
    EXPECT_EQ(error, "it will not load");
  }
  EXPECT_EQ(loads, 1);
}

}  // namespace
