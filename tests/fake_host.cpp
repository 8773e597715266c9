/*
 * Turns an emulated program's end into a return by jumping back into run(), either when it exits
 * or when it passes the frame limit, and feeds named keys to the machine's keyboard.
 */
#include "fake_host.h"

#include <stdlib.h>

#include "key_names.h"

namespace test_support {

void FakeHost::run(void (*entry)()) {
  vpc::machine().host = this;
  running_ = true;
  if (setjmp(end_of_run_) == 0) entry();
  running_ = false;
}

void FakeHost::retrace_begins(uint64_t frame) {
  // With frame_limit 3, frame 3 is still recorded; frame 4 jumps out before it is.
  if (frame_limit != 0 && frame > frame_limit && running_) longjmp(end_of_run_, 1);
  retraces.push_back(frame);
  if (on_retrace) on_retrace(frame);
}

void FakeHost::exit_program(uint8_t code) {
  exit_code = code;
  exit_frame = vpc::machine().frames_begun;
  if (!running_) abort();  // an exit outside run() has nowhere to go
  longjmp(end_of_run_, 1);
}

void press_key(const char* name) {
  vpc::machine().keyboard.event(vpc::press_event(*vpc::find_key(name)));
}

void release_key(const char* name) {
  vpc::machine().keyboard.event(vpc::release_event(*vpc::find_key(name)));
}

}  // namespace test_support
