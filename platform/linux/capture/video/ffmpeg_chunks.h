// The chunked recorder's encoder and stream (chunk_encoding.h) made of FFmpeg's: an Encoder
// per chunk at the offline settings, and the Container they all write into.
#pragma once

#include <memory>
#include <string>

#include "chunk_encoding.h"
#include "container.h"
#include "formats.h"

namespace vpc {

// The stream in `fd` with its header written, its parameters from an encoder of the chunks'
// settings; null with `why` set on failure.
std::unique_ptr<ChunkStream> open_chunk_stream(const VideoFormat& format, int fd,
                                               const char* path, std::string& why);

}  // namespace vpc
