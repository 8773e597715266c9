// The encoder's conversions from the picture it is given.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc_services.h"
#include "video/chunked_recorder.h"
#include "video/encoder.h"
#include "video/formats.h"

namespace vpc {
namespace {

// A rendered picture whose buffer ends where readable memory ends: the next page is
// inaccessible, so a conversion that reads past the bytes it may read crashes here at once
// instead of once in a while, where an allocation happens to end at a page's end.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    memory_ = static_cast<uint8_t*>(m);
    if (mprotect(memory_ + mapped_ - page, page, PROT_NONE) != 0) return;
    data_ = memory_ + mapped_ - page - bytes;
  }
  ~GuardedBuffer() {
    if (memory_ != nullptr) munmap(memory_, mapped_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  size_t mapped_ = 0;
  uint8_t* memory_ = nullptr;
  uint8_t* data_ = nullptr;
};

TEST(VideoEncoder, ARenderedPictureIsReadOnlyWithinTheBytesItIsGivenIn) {
  struct Case {
    const char* path;
    int w, h;
  };
  // The formats a rendered capture can be written in, at sizes whose rows are and are not a
  // multiple of the scaler's vector width.
  const Case cases[] = {{"a.mp4", 640, 480},  {"a.mp4", 1000, 750}, {"a.webm", 640, 480},
                        {"a.webm", 1000, 750}, {"a.mkv", 640, 480}, {"a.mkv", 1000, 750}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    const VideoFormat* format = video_format_for(c.path);
    ASSERT_NE(format, nullptr);
    Encoder encoder(*format, false, 1, c.w, c.h);
    std::string why;
    ASSERT_TRUE(encoder.open(0, why)) << why;
    const size_t bytes = Encoder::rgb_buffer_bytes(c.w, c.h);
    GuardedBuffer rgb(bytes);
    ASSERT_NE(rgb.data(), nullptr);
    for (size_t i = 0; i < bytes; ++i) rgb.data()[i] = static_cast<uint8_t>(i * 7);
    std::vector<AVPacket*> packets;
    ASSERT_TRUE(encoder.encode_rgb(rgb.data(), 0, packets, why)) << why;
    ASSERT_TRUE(encoder.flush(packets, why)) << why;
    EXPECT_FALSE(packets.empty());
    free_packets(packets);
  }
}

// The exact picture: the frame's entry numbers and its colours, each ending at a page's end.
TEST(VideoEncoder, AFramesPictureIsReadOnlyWithinItsEntriesAndColours) {
  for (const char* path : {"a.mp4", "a.webm", "a.mkv"}) {
    SCOPED_TRACE(path);
    const VideoFormat* format = video_format_for(path);
    ASSERT_NE(format, nullptr);
    Encoder encoder(*format, false, 1);
    std::string why;
    ASSERT_TRUE(encoder.open(0, why)) << why;
    GuardedBuffer pixels(size_t{screen_width} * screen_height);
    GuardedBuffer colours(256 * sizeof(uint32_t));
    ASSERT_NE(pixels.data(), nullptr);
    ASSERT_NE(colours.data(), nullptr);
    for (size_t i = 0; i < size_t{screen_width} * screen_height; ++i)
      pixels.data()[i] = static_cast<uint8_t>(i);
    memset(colours.data(), 0x40, 256 * sizeof(uint32_t));
    std::vector<AVPacket*> packets;
    ASSERT_TRUE(encoder.encode(pixels.data(), reinterpret_cast<const uint32_t*>(colours.data()),
                               0, packets, why))
        << why;
    ASSERT_TRUE(encoder.flush(packets, why)) << why;
    EXPECT_FALSE(packets.empty());
    free_packets(packets);
  }
}

// Chunks join where each one's decoding times begin as a long chunk's do: so they do from
// the chunked recorder's least length up, in every format.
TEST(VideoEncoder, AChunkOfTheLeastLengthBeginsItsDecodingTimesAsALongOneDoes) {
  const auto first_decoding_time = [](const VideoFormat& format, int frames) {
    Encoder encoder(format, false, 1);
    std::string why;
    EXPECT_TRUE(encoder.open(0, why)) << why;
    std::vector<uint8_t> pixels(size_t{screen_width} * screen_height);
    const std::vector<uint32_t> colours(256, 0x204080);
    std::vector<AVPacket*> packets;
    for (int i = 0; i < frames; ++i) {
      for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p * (i + 3));
      EXPECT_TRUE(encoder.encode(pixels.data(), colours.data(), 100 + i, packets, why)) << why;
    }
    EXPECT_TRUE(encoder.flush(packets, why)) << why;
    const int64_t dts = packets.empty() ? -1 : packets.front()->dts;
    free_packets(packets);
    return dts;
  };
  for (const char* path : {"a.mp4", "a.webm", "a.mkv"}) {
    SCOPED_TRACE(path);
    const VideoFormat* format = video_format_for(path);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(first_decoding_time(*format, least_chunk_frames),
              first_decoding_time(*format, 12));
  }
}

}  // namespace
}  // namespace vpc
