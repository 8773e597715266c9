# Writes one program's manual page: cmake -DPROGRAM=intro -DOPTION_DOCS=<option_docs>
#   -DDEMOS_MAN_SECTION=6vga -DPROJECT_VERSION=1.0.0 -DOUTPUT=<page> -P make_page.cmake
# The page is page.6.in, with the program's own parts from <program>.cmake and the OPTIONS
# section from the option table, as --help has it, and EXIT STATUS and ENVIRONMENT from their
# tables.
include(${CMAKE_CURRENT_LIST_DIR}/${PROGRAM}.cmake)
foreach(section OPTIONS EXIT_STATUS ENVIRONMENT)
  set(mode roff)
  if(NOT section STREQUAL OPTIONS)
    string(TOLOWER "roff-${section}" mode)
    string(REPLACE "_" "-" mode "${mode}")
  endif()
  execute_process(COMMAND ${OPTION_DOCS} ${mode} OUTPUT_VARIABLE MAN_${section}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OPTION_DOCS} ${mode} failed: ${status}")
  endif()
endforeach()
foreach(part MAN_DESCRIPTION MAN_KEYS MAN_EXAMPLES MAN_OPTIONS MAN_EXIT_STATUS MAN_ENVIRONMENT)
  string(STRIP "${${part}}" ${part})
endforeach()
string(TOUPPER ${PROGRAM} PROGRAM_UPPER)
configure_file(${CMAKE_CURRENT_LIST_DIR}/page.6.in ${OUTPUT} @ONLY)
