# The page's script as it is downloaded: its ES modules (script/*.mjs, dependencies first) in one
# function, without the import lines and export words that join them as modules.
#   cmake "-DPARTS=a.mjs|b.mjs" -DOUT=page.js -P join_modules.cmake
string(REPLACE "|" ";" parts "${PARTS}")
set(joined "(() => {\n'use strict';\n")
foreach(part IN LISTS parts)
  file(READ "${part}" code)
  string(REGEX REPLACE "(^|\n)import [^;]*;" "\\1" code "${code}")
  string(REGEX REPLACE "(^|\n)export " "\\1" code "${code}")
  string(APPEND joined "${code}")
endforeach()
string(APPEND joined "})();\n")
file(WRITE "${OUT}" "${joined}")
