#include "video_loader.h"

#include "module_cache.h"
#include "module_loader.h"
#include "output_file.h"
#include "recorder_sink.h"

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
  // For libavcodec.so.59 `so` is 10: the name is the first 10 characters and the version starts at
  // 14. A `so` of 3 or less would leave nothing after "lib".
  const size_t so = soname.rfind(".so.");
  if (soname.rfind("lib", 0) != 0 || so == std::string_view::npos || so <= 3) return {};
  const std::string_view name = soname.substr(0, so);
  const std::string_view version = soname.substr(so + 4);
  // Digits only: a version such as 59.1 yields no package.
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
    // Every recognised package is listed, not just the missing one, as the loader's text may name
    // only the first library that failed.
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
  return reinterpret_cast<OpenVideoRecorderFn>(module_entry_once(
      video_module_file,
      [](const std::string& folder, std::string& why) {
        return reinterpret_cast<void*>(load_video_module(folder, why));
      },
      error));
}

std::string record_error(const std::string& path, const std::string& why) {
  return "--record: '" + path + "': " + why;
}

namespace {

// The module's recorder, its messages naming the file: the one place the option's words are
// put to them.
class NamedRecorder final : public RecorderSink {
 public:
  NamedRecorder(FrameSink* video, const std::string& path) : video_(video), path_(path) {}
  bool wants(uint64_t frame) const override { return video_->wants(frame); }
  uint64_t frames_done(uint64_t taken) const override { return video_->frames_done(taken); }
  void hurry() override { video_->hurry(); }

 private:
  bool record(const FrameView& frame, std::string& why) override {
    return video_->take(frame, why) || named(why);
  }
  bool complete(std::string& why) override { return video_->finish(why) || named(why); }
  bool named(std::string& why) const {
    why = record_error(path_, why);
    return false;
  }

  std::unique_ptr<FrameSink> video_;
  std::string path_;
};

class VideoFile final : public RecorderSink {
 public:
  bool open(const std::string& path, bool live, const RenderedFrames* rendered,
            std::string& error) {
    std::string why;
    if (!file_.create(path, why)) {
      error = record_error(path, why);
      return false;
    }
    video_.reset(open_video_recorder(file_.fd(), path, live, rendered, error));
    return video_ != nullptr;
  }
  bool wants(uint64_t frame) const override { return video_->wants(frame); }
  uint64_t frames_done(uint64_t taken) const override { return video_->frames_done(taken); }
  void hurry() override { video_->hurry(); }

 private:
  bool record(const FrameView& frame, std::string& why) override {
    return video_->take(frame, why);
  }
  bool complete(std::string& why) override {
    if (!video_->finish(why)) return false;
    if (file_.commit(why)) return true;
    why = record_error(file_.path(), why);
    return false;
  }

  OutputFile file_;  // removed unless finish succeeds
  std::unique_ptr<FrameSink> video_;
};

}  // namespace

FrameSink* open_video_recorder(int fd, const std::string& path, bool live,
                               const RenderedFrames* rendered, std::string& error) {
  std::string why;
  const OpenVideoRecorderFn entry = video_module(why);
  FrameSink* video =
      entry == nullptr ? nullptr
                       : entry(video_module_abi, fd, path.c_str(), live ? 1 : 0, rendered, &why);
  if (video == nullptr) {
    error = record_error(path, why);
    return nullptr;
  }
  return new NamedRecorder(video, path);
}

std::unique_ptr<FrameSink> open_video_file(const std::string& path, bool live, std::string& error,
                                           const RenderedFrames* rendered) {
  auto video = std::make_unique<VideoFile>();
  if (!video->open(path, live, rendered, error)) return nullptr;
  return video;
}

}  // namespace vpc
