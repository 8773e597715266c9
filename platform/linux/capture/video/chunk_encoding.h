// What the chunked recorder needs of a codec and a container, and nothing more: so that its
// ordering, its frame budget and its back-pressure can be tried with a made-up encoder.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "vga.h"

namespace vpc {

// A frame as an encoder takes it: the DAC entry of every pixel and the colours as 0x00RRGGBB.
struct Picture {
  uint8_t pixels[frame_bytes];
  uint32_t colours[dac_entries];
};

// A chunk's encoded packets, in order, until the container takes them.
class PacketList {
 public:
  virtual ~PacketList() = default;
};

// One chunk's encoder: the chunk's first picture becomes a key frame.
class ChunkEncoder {
 public:
  virtual ~ChunkEncoder() = default;
  // `pts` counts frames from the recording's first. On failure these return false with `why`.
  virtual bool encode(const Picture& picture, int64_t pts, std::string& why) = 0;
  // The chunk is over: every packet it made, the held ones too.
  virtual std::unique_ptr<PacketList> finish(std::string& why) = 0;
};

// The file the chunks go into, its header already written.
class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  // A fresh encoder at the stream's settings; called from any encoding thread.
  virtual std::unique_ptr<ChunkEncoder> new_encoder(std::string& why) = 0;
  // A chunk's packets, the chunks in order, one call at a time.
  virtual bool write(std::unique_ptr<PacketList> packets, std::string& why) = 0;
  // After the last chunk: the file's end.
  virtual bool finish(std::string& why) = 0;
};

}  // namespace vpc
