// Makes a program that links the video recorder in directly, as it would be without the
// module: the start-up benchmark runs it beside the real program to show what loading FFmpeg's
// libraries at start would cost every run.
#include "video_recorder.h"

void* volatile linked_video_recorder = reinterpret_cast<void*>(&demos_open_video_recorder);
