# The page's WebGL code as it is downloaded: the shaders (shaders.js, made by
# platform/shaders/embed_shaders.cmake) and gl_picture.js in one file, without comment lines or
# indentation.
#   cmake -DSHADERS=shaders.js -DCODE=gl_picture.js -DOUT=gl_picture.js -P page_script.cmake
file(READ "${SHADERS}" shaders)
file(READ "${CODE}" code)
string(REGEX REPLACE "(^|\n)[ ]*//[^\n]*" "" code "${code}")
string(REGEX REPLACE "\n[ \n]*" "\n" code "${code}")
file(WRITE "${OUT}" "${shaders}${code}")
