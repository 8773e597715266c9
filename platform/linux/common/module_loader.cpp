#include "module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace vpc {

std::vector<std::string> module_folders() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  if (folder.empty()) folder = "/";
  return {folder, folder + "/../lib/vga-demos"};
}

void* load_module(const std::vector<std::string>& folders, const char* file, const char* entry,
                  const char* purpose, std::string& error) {
  std::string looked;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + file;
    if (access(path.c_str(), F_OK) != 0) {
      looked += (looked.empty() ? "" : ", ") + folder;
      continue;
    }
    // Kept for the life of the process: the module's code is called until it ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
      return nullptr;
    }
    void* address = dlsym(module, entry);
    if (address == nullptr) error = path + " is not this program's module of that name";
    return address;
  }
  error = std::string(purpose) + " needs " + file + ", which is not in " +
          (looked.empty() ? "any folder (the executable's own cannot be found)" : looked);
  return nullptr;
}

}  // namespace vpc
