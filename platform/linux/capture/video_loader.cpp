#include "video_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "output_file.h"

namespace vpc {

std::vector<std::string> video_module_folders() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  if (folder.empty()) folder = "/";
  return {folder, folder + "/../lib/vga-demos"};
}

OpenVideoRecorderFn load_video_module(const std::vector<std::string>& folders, std::string& error) {
  std::string looked;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + video_module_file;
    if (access(path.c_str(), F_OK) != 0) {
      looked += (looked.empty() ? "" : ", ") + folder;
      continue;
    }
    // Kept for the life of the process: recorders' code lives in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      const std::string text = why != nullptr ? why : "unknown error";
      error = missing_library_advice(text, DEMOS_VIDEO_LIBRARIES);
      if (error.empty()) error = "cannot load " + path + ": " + text;
      return nullptr;
    }
    auto entry = reinterpret_cast<OpenVideoRecorderFn>(dlsym(module, video_module_entry));
    if (entry == nullptr) error = path + " is not this program's video module";
    return entry;
  }
  error = std::string("video recording needs ") + video_module_file + ", which is not in " +
          (looked.empty() ? "any folder (the executable's own cannot be found)" : looked);
  return nullptr;
}

std::string package_of_library(std::string_view soname) {
  const size_t so = soname.rfind(".so.");
  if (soname.rfind("lib", 0) != 0 || so == std::string_view::npos || so <= 3) return {};
  const std::string_view name = soname.substr(0, so);
  const std::string_view version = soname.substr(so + 4);
  if (version.empty() || version.find_first_not_of("0123456789") != std::string_view::npos)
    return {};
  const bool ends_in_digit = name.back() >= '0' && name.back() <= '9';
  return std::string(name) + (ends_in_digit ? "-" : "") + std::string(version);
}

std::string missing_library_advice(std::string_view why, std::string_view sonames) {
  std::string missing;
  std::string packages;
  size_t start = 0;
  while (start < sonames.size()) {
    size_t end = sonames.find(' ', start);
    if (end == std::string_view::npos) end = sonames.size();
    const std::string_view soname = sonames.substr(start, end - start);
    start = end + 1;
    const std::string package = package_of_library(soname);
    if (package.empty()) continue;
    packages += (packages.empty() ? "" : " ") + package;
    if (missing.empty() && why.find(soname) != std::string_view::npos) missing = soname;
  }
  if (missing.empty()) return {};
  // dlerror's text ends with the reason for the first library that would not load.
  const size_t reason = why.rfind(": ");
  return "video recording needs FFmpeg's libraries, and " + missing + " cannot be loaded (" +
         std::string(reason == std::string_view::npos ? why : why.substr(reason + 2)) +
         "); install them with: sudo apt-get install " + packages;
}

FrameSink* open_video_recorder(int fd, const std::string& path, bool live, std::string& error) {
  static std::mutex loading;
  static OpenVideoRecorderFn entry = nullptr;
  static std::string load_error;
  {
    std::lock_guard<std::mutex> lock(loading);
    if (entry == nullptr && load_error.empty()) {
      entry = load_video_module(video_module_folders(), load_error);
      if (entry == nullptr && load_error.empty()) load_error = "the video module did not load";
    }
  }
  if (entry == nullptr) {
    error = "--record: '" + path + "': " + load_error;
    return nullptr;
  }
  return entry(video_module_abi, fd, path.c_str(), live ? 1 : 0, &error);
}

namespace {

class VideoFile final : public FrameSink {
 public:
  bool open(const std::string& path, bool live, std::string& error) {
    std::string why;
    if (!file_.create(path, why)) {
      error = "--record: '" + path + "': " + why;
      return false;
    }
    video_.reset(open_video_recorder(file_.fd(), path, live, error));
    return video_ != nullptr;
  }
  bool take(const FrameView& frame, std::string& error) override {
    if (commit_error_.empty()) return video_->take(frame, error);
    error = commit_error_;
    return false;
  }
  bool finish(std::string& error) override {
    if (!video_->finish(error)) return false;
    if (!committed_ && commit_error_.empty()) {
      std::string why;
      committed_ = file_.commit(why);
      if (!committed_) commit_error_ = "--record: '" + file_.path() + "': " + why;
    }
    if (committed_) return true;
    error = commit_error_;
    return false;
  }

 private:
  OutputFile file_;  // removed unless finish succeeds
  std::unique_ptr<FrameSink> video_;
  bool committed_ = false;
  std::string commit_error_;  // the rename into place failed
};

}  // namespace

std::unique_ptr<FrameSink> open_video_file(const std::string& path, bool live, std::string& error) {
  auto video = std::make_unique<VideoFile>();
  if (!video->open(path, live, error)) return nullptr;
  return video;
}

}  // namespace vpc
