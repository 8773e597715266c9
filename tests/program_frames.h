// A program run on the in-process machine, its frames handed out as the session hands them to
// its sinks: pixels, DAC and 8-bit colours.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "frame_view.h"

namespace test_support {

// Runs `entry` from a fresh machine for `frames` retraces (fewer if it exits), calling `take`
// as each begins.
void for_each_frame(void (*entry)(), uint64_t frames,
                    const std::function<void(const vpc::FrameView&)>& take);

// The picture as 8-bit R, G, B, row after row, each pixel repeated into a block of
// `enlarge_x` x `enlarge_y`.
std::vector<uint8_t> frame_rgb(const vpc::FrameView& frame, int enlarge_x = 1, int enlarge_y = 1);

}  // namespace test_support
