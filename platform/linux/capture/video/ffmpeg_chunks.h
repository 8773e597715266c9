// The chunked recorder's encoder and stream (chunk_encoding.h) made of FFmpeg's: an Encoder
// per chunk at the offline settings, and the Container they all write into.
//
// A rendered video (rendered_frames.h) draws each picture before it is encoded, on the encoding
// thread, with a renderer each chunk's encoder makes on that thread: an OpenGL context is one
// thread's at a time, and a chunk's frames take far longer than making one.
#pragma once

#include <memory>
#include <string>

#include "chunk_encoding.h"
#include "container.h"
#include "formats.h"
#include "rendered_frames.h"

namespace vpc {

// The stream in `fd` with its header written, its parameters from an encoder of the chunks'
// settings; null with `why` set on failure. With `rendered`, of the picture as the look draws
// it, at its size with square pixels.
std::unique_ptr<ChunkStream> open_chunk_stream(const VideoFormat& format, int fd,
                                               const char* path,
                                               const RenderedFrames* rendered, std::string& why);

}  // namespace vpc
