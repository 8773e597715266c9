# The README's option table is the one option_docs writes from the option table that --help
# and the manual pages are made from:
#   cmake -DOPTION_DOCS=<option_docs> -DREADME=<README.md> -P readme_options.cmake
set(begin_marker
    "<!-- The table is option_docs markdown, checked by the test readme_options. -->\n")
set(end_marker "<!-- End of the table. -->")
execute_process(COMMAND ${OPTION_DOCS} markdown OUTPUT_VARIABLE expected RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OPTION_DOCS} markdown failed: ${status}")
endif()
file(READ ${README} readme)
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "${README} has lost the markers around its option table:\n"
          "  ${begin_marker}  ${end_marker}")
endif()
string(LENGTH "${begin_marker}" length)
math(EXPR begin "${begin} + ${length}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${readme}" ${begin} ${length} table)
if(NOT table STREQUAL expected)
  message(NOTICE "${expected}")
  message(FATAL_ERROR "The option table in ${README} is not the options': replace the lines "
          "between its markers with the table above, the output of\n  ${OPTION_DOCS} markdown")
endif()
message(STATUS "The README's option table is the options' (${length} characters)")
