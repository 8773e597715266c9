// Screenshots: a frame as an 8-bit indexed PNG with the DAC as its palette.
#pragma once

#include <stdint.h>

#include <string>

#include "frame_view.h"
#include "output_file.h"

namespace vpc {

// Writes the frame's 320 x 200 pixels with its colours as PLTE and a pHYs chunk for pixels 1.2
// times taller than wide. The file appears complete or not at all: it is written beside its
// final name and renamed. On failure returns false with `error` set.
bool write_frame_png(const std::string& path, const FrameView& frame, std::string& error);
// The same PNG into `out`, created and not yet committed.
bool write_png(OutputFile& out, const FrameView& frame, std::string& error);

}  // namespace vpc
