// A program as every part of the Linux host knows it: the entry that runs it on the emulated PC.
#pragma once

namespace vpc {

using ProgramEntry = void (*)();

}  // namespace vpc
