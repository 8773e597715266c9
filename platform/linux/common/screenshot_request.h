// One --screenshot: the frame to write and the file to write it to. The options fill these in
// and the screenshot recorder writes them.
#pragma once

#include <stdint.h>

#include <string>

namespace vpc {

struct ScreenshotRequest {
  uint64_t frame = 0;
  std::string path;
};

}  // namespace vpc
