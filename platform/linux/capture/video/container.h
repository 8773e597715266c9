// The container: one stream of the format's codec, written through the caller's descriptor.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "file_access.h"
#include "formats.h"

namespace vpc {

class Container {
 public:
  // `square`: a rendered video (rendered_frames.h), square pixels.
  explicit Container(const VideoFormat& format, bool square = false)
      : format_(format), square_(square) {}
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  bool open(int fd, const char* path, std::string& why);
  // The flags an encoder needs for this container.
  int global_header() const;
  // The stream's parameters are the encoder's; every later encoder must agree with them.
  bool start(const AVCodecContext* encoder, std::string& why);
  bool agrees(const AVCodecContext* encoder) const;
  // Writes the packets, made at the encoder's time base, and frees them.
  bool write(std::vector<AVPacket*>& packets, std::string& why);
  bool finish(std::string& why);

 private:
  bool failed(const std::string& what, int code, std::string& why);
  bool mark_display_aspect(std::string& why);

  const VideoFormat& format_;
  bool square_;
  std::string path_;
  FileAccess file_;
  AVFormatContext* muxer_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* stream_ = nullptr;
};

}  // namespace vpc
