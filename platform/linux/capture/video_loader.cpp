#include "video_loader.h"

#include <mutex>

#include "module_loader.h"
#include "output_file.h"

namespace vpc {

OpenVideoRecorderFn load_video_module(const std::string& folder, std::string& error) {
  auto entry = reinterpret_cast<OpenVideoRecorderFn>(
      load_module(folder, video_module_file, video_module_entry, "video recording", error));
  if (entry == nullptr) {
    // A codec library that will not load is named in dlopen's words within the error.
    std::string advice = missing_library_advice(error, DEMOS_VIDEO_LIBRARIES);
    if (!advice.empty()) error = advice;
  }
  return entry;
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

OpenVideoRecorderFn video_module(std::string& error) {
  static std::mutex loading;
  static OpenVideoRecorderFn entry = nullptr;
  static std::string load_error;
  std::lock_guard<std::mutex> lock(loading);
  if (entry == nullptr && load_error.empty()) {
    const std::string folder = module_folder(load_error);
    if (!folder.empty()) entry = load_video_module(folder, load_error);
    if (entry == nullptr && load_error.empty()) load_error = "the video module did not load";
  }
  if (entry == nullptr) error = load_error;
  return entry;
}

FrameSink* open_video_recorder(int fd, const std::string& path, bool live,
                               const RenderedFrames* rendered, std::string& error) {
  std::string why;
  const OpenVideoRecorderFn entry = video_module(why);
  if (entry == nullptr) {
    error = "--record: '" + path + "': " + why;
    return nullptr;
  }
  return entry(video_module_abi, fd, path.c_str(), live ? 1 : 0, rendered, &error);
}

namespace {

class VideoFile final : public FrameSink {
 public:
  bool open(const std::string& path, bool live, const RenderedFrames* rendered,
            std::string& error) {
    std::string why;
    if (!file_.create(path, why)) {
      error = "--record: '" + path + "': " + why;
      return false;
    }
    video_.reset(open_video_recorder(file_.fd(), path, live, rendered, error));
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

std::unique_ptr<FrameSink> open_video_file(const std::string& path, bool live, std::string& error,
                                           const RenderedFrames* rendered) {
  auto video = std::make_unique<VideoFile>();
  if (!video->open(path, live, rendered, error)) return nullptr;
  return video;
}

}  // namespace vpc
