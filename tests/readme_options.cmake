# The blocks of a document that option_docs writes are what option_docs writes now, from the
# tables that --help and the manual pages are made from:
#   cmake -DOPTION_DOCS=<option_docs> -DDOCUMENT=<README.md> -DBLOCKS=<mode;mode...>
#         [-DMAX_COLUMNS=100] -P readme_options.cmake
# Each block sits between the lines
#   <!-- Written by option_docs MODE; the test readme_options checks it. -->
#   <!-- End of option_docs MODE. -->
# and, given MAX_COLUMNS, every line of the document keeps within it.
file(READ ${DOCUMENT} document)
foreach(mode IN LISTS BLOCKS)
  set(begin_marker "<!-- Written by option_docs ${mode}; the test readme_options checks it. -->\n")
  set(end_marker "<!-- End of option_docs ${mode}. -->")
  execute_process(COMMAND ${OPTION_DOCS} ${mode} OUTPUT_VARIABLE expected
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OPTION_DOCS} ${mode} failed: ${status}")
  endif()
  string(FIND "${document}" "${begin_marker}" begin)
  string(FIND "${document}" "${end_marker}" end)
  if(begin EQUAL -1 OR end EQUAL -1)
    message(FATAL_ERROR "${DOCUMENT} has lost the markers around its block ${mode}:\n"
            "  ${begin_marker}  ${end_marker}")
  endif()
  string(LENGTH "${begin_marker}" length)
  math(EXPR begin "${begin} + ${length}")
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${document}" ${begin} ${length} block)
  if(NOT block STREQUAL expected)
    message(NOTICE "${expected}")
    message(FATAL_ERROR "The block ${mode} in ${DOCUMENT} is not what option_docs writes: "
            "replace the lines between its markers with the text above, the output of\n"
            "  ${OPTION_DOCS} ${mode}")
  endif()
  message(STATUS "${DOCUMENT}'s block ${mode} is option_docs' (${length} characters)")
endforeach()
# Columns, not bytes: "…" is one column (GNU wc's -L counts display columns).
if(DEFINED MAX_COLUMNS)
  execute_process(COMMAND env LC_ALL=C.UTF-8 wc -L ${DOCUMENT} OUTPUT_VARIABLE widest
                  RESULT_VARIABLE status)
  string(REGEX MATCH "^[0-9]+" widest "${widest}")
  if(NOT status EQUAL 0 OR widest STREQUAL "")
    message(FATAL_ERROR "wc -L ${DOCUMENT} failed: ${status}")
  endif()
  if(widest GREATER MAX_COLUMNS)
    file(STRINGS ${DOCUMENT} lines REGEX "^.{${MAX_COLUMNS}}.")
    string(REPLACE ";" "\n  " lines "${lines}")
    message(FATAL_ERROR "${DOCUMENT} has a line ${widest} columns wide, over ${MAX_COLUMNS}; "
            "the lines over ${MAX_COLUMNS} bytes:\n  ${lines}")
  endif()
endif()
