// Screenshots: a frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <stdint.h>

#include <string>

#include "frame_view.h"
#include "output_file.h"

namespace vpc {

// Pixels as a 4:3 screen shows them, each a block 5 wide and 6 tall: 1600 x 1200, exact, in
// the shape every viewer shows (browsers ignore a PNG's pixel aspect).
constexpr int png_block_width = 5;
constexpr int png_block_height = 6;

// Writes the frame with its colours as PLTE: with `aspect`, 1600 x 1200 with every pixel a
// 5 x 6 block; without, the 320 x 200 pixels themselves, with a pHYs chunk for pixels 1.2 times
// taller than wide. The file appears complete or not at all: it is written beside its final
// name and renamed. On failure returns false with `error` set.
bool write_frame_png(const std::string& path, const FrameView& frame, bool aspect,
                     std::string& error);
// The same PNG into `out`, created and not yet committed.
bool write_png(OutputFile& out, const FrameView& frame, bool aspect, std::string& error);

// A rendered picture (rendered_frames.h): w x h RGB bytes, rows from the top, as a truecolour
// PNG into `out`, created and not yet committed; and into a file of its own, as above.
bool write_rgb_png(OutputFile& out, const uint8_t* rgb, int w, int h, std::string& error);
bool write_rgb_png_file(const std::string& path, const uint8_t* rgb, int w, int h,
                        std::string& error);

}  // namespace vpc
