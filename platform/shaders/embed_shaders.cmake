# Turns the shader files into sources for both hosts, so that one copy of each is compiled:
#   cmake "-DFILES=a.vert;b.frag" -DOUT_H=shader_sources.h -DOUT_JS=shaders.js \
#         -P embed_shaders.cmake
# Each becomes a string named after the file (screen.vert: screen_vert), in a C++ header for the
# window and a script for the page.
set(made "// Made by embed_shaders.cmake from platform/shaders/; edit those files.\n")
set(header "${made}#pragma once\n\nnamespace vpc::shaders {\n")
set(script "const demo_shaders = {\n")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  string(REPLACE "." "_" name "${name}")
  file(READ "${file}" text)
  string(APPEND header "inline constexpr const char* ${name} = R\"glsl(${text})glsl\";\n")
  # The page is downloaded: its copy goes without comments, indentation, spaces around
  # operators or line ends, and with 1. for 1.0.
  string(REGEX REPLACE "//[^\n]*" "" small "${text}")
  string(REGEX REPLACE "\n[ \n]*" "\n" small "${small}")
  string(REGEX REPLACE " *([-=+*/(),;<>{}?:&|%!]) *" "\\1" small "${small}")
  string(REGEX REPLACE "([0-9])\\.0([^0-9])" "\\1.\\2" small "${small}")
  # Only the #version line needs to end a line.
  string(REPLACE "\n" "" small "${small}")
  string(REPLACE "#version 300 es" "#version 300 es\n" small "${small}")
  string(APPEND script "  ${name}: `${small}`,\n")
endforeach()
string(APPEND header "}  // namespace vpc::shaders\n")
string(APPEND script "};\n")
file(WRITE "${OUT_H}" "${header}")
file(WRITE "${OUT_JS}" "${script}")
