#include "module_cache.h"

#include <string.h>

#include <mutex>

#include "module_loader.h"

namespace vpc {
namespace {

struct Loaded {
  const char* file = nullptr;
  void* entry = nullptr;
  std::string error;
};

// The window and the video encoders, and room to spare.
constexpr int max_modules = 4;

}  // namespace

void* module_entry_once(const char* file, ModuleLoad load, std::string& error) {
  static std::mutex loading;
  static Loaded loaded[max_modules];
  std::lock_guard<std::mutex> lock(loading);
  Loaded* slot = nullptr;
  for (Loaded& l : loaded) {
    if (l.file == nullptr || strcmp(l.file, file) == 0) {
      slot = &l;  // slots fill in order, so the first free one ends the search
      break;
    }
  }
  if (slot == nullptr) {
    error = std::string("too many modules to load ") + file;
    return nullptr;
  }
  if (slot->file == nullptr) {
    slot->file = file;
    const std::string folder = module_folder(slot->error);
    if (!folder.empty()) slot->entry = load(folder, slot->error);
    if (slot->entry == nullptr && slot->error.empty())
      slot->error = std::string(file) + " did not load";
  }
  if (slot->entry == nullptr) error = slot->error;
  return slot->entry;
}

}  // namespace vpc
