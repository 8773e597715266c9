#include "video_loader.h"

#include <mutex>

#include "module_loader.h"
#include "output_file.h"

namespace vpc {

OpenVideoRecorderFn load_video_module(const std::string& folder, std::string& error) {
  return reinterpret_cast<OpenVideoRecorderFn>(
      load_module(folder, video_module_file, video_module_entry, "video recording", error));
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

Recorder* open_video_recorder(int fd, const std::string& path, bool live, std::string& error) {
  std::string why;
  const OpenVideoRecorderFn entry = video_module(why);
  if (entry == nullptr) {
    error = "--record: '" + path + "': " + why;
    return nullptr;
  }
  return entry(video_module_abi, fd, path.c_str(), live ? 1 : 0, &error);
}

namespace {

class VideoFile final : public Recorder {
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
    return video_->take(frame, error);
  }
  bool finish(std::string& error) override {
    if (!video_->finish(error)) return false;
    std::string why;
    if (file_.commit(why)) return true;
    error = "--record: '" + file_.path() + "': " + why;
    return false;
  }

 private:
  OutputFile file_;  // removed unless finish succeeds
  std::unique_ptr<Recorder> video_;
};

}  // namespace

std::unique_ptr<Recorder> open_video_file(const std::string& path, bool live, std::string& error) {
  auto video = std::make_unique<VideoFile>();
  if (!video->open(path, live, error)) return nullptr;
  return video;
}

}  // namespace vpc
