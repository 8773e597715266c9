# Writes one program's manual page: cmake -DPROGRAM=intro -DOPTION_DOCS=<option_docs>
#   -DDEMOS_MAN_SECTION=6vga -DPROJECT_VERSION=1.0.0 -DOUTPUT=<page> -P make_page.cmake
# The page is page.6.in, with the program's own parts from <program>.cmake and the OPTIONS
# section from the option table, as --help has it.
include(${CMAKE_CURRENT_LIST_DIR}/${PROGRAM}.cmake)
execute_process(COMMAND ${OPTION_DOCS} roff OUTPUT_VARIABLE MAN_OPTIONS
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OPTION_DOCS} roff failed: ${status}")
endif()
foreach(part MAN_DESCRIPTION MAN_KEYS MAN_EXAMPLES MAN_OPTIONS)
  string(STRIP "${${part}}" ${part})
endforeach()
string(TOUPPER ${PROGRAM} PROGRAM_UPPER)
configure_file(${CMAKE_CURRENT_LIST_DIR}/page.6.in ${OUTPUT} @ONLY)
