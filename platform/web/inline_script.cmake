# The page as it is downloaded: index.html with its script (page.js, made smaller) in place of
# the line that names it, so that the page is one request before the program's.
#   cmake -DHTML=index.html -DSCRIPT=page.js -DOUT=index.html -P inline_script.cmake
file(READ "${HTML}" html)
file(READ "${SCRIPT}" script)
set(marker "<script src=\"page.js\"></script>")
string(FIND "${html}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${HTML} has no ${marker}")
endif()
string(REPLACE "${marker}" "<script>\n${script}</script>" html "${html}")
file(WRITE "${OUT}" "${html}")
