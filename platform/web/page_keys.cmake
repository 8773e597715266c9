# The page's key module as the build joins it: script/keys.mjs with the machine's key table
# (page_key_table's output) written in where it keeps the place.
#   cmake -DTABLE_TOOL=<page_key_table> -DPAGE=script/keys.mjs -DOUT=<build>/keys.mjs
#         -P page_keys.cmake
set(place "/* the machine's key table */ {}")
execute_process(COMMAND ${TABLE_TOOL} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TABLE_TOOL} failed: ${status}")
endif()
file(READ "${PAGE}" page)
string(FIND "${page}" "${place}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has lost the place of the key table: ${place}")
endif()
string(REPLACE "${place}" "${table}" page "${page}")
file(WRITE "${OUT}" "${page}")
