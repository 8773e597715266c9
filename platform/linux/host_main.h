// The entry of a program's Linux executable: options, then a headless or windowed run.
#pragma once

namespace vpc {

using ProgramEntry = void (*)();

int host_main(int argc, char** argv, const char* program, ProgramEntry entry);

}  // namespace vpc
