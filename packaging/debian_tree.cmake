# Run by CPack on its staging tree before it builds the .deb: what Debian asks of a package
# beyond what `cmake --install` writes. Manual pages are compressed and the Debian changelog
# joins the copyright file, both with gzip -9n (no name or time stamp in the file).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/${CPACK_DEMOS_DOC_DIR})
  message(FATAL_ERROR "debian_tree.cmake: no ${CPACK_DEMOS_DOC_DIR} under ${root}")
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "debian_tree.cmake: gzip ${file} failed")
  endif()
endfunction()

file(GLOB_RECURSE manual_pages ${root}/share/man/man*/*)
list(FILTER manual_pages EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS manual_pages)
  gzip_best(${page})
endforeach()

file(COPY_FILE ${CPACK_DEMOS_CHANGELOG} ${root}/${CPACK_DEMOS_DOC_DIR}/changelog.Debian)
gzip_best(${root}/${CPACK_DEMOS_DOC_DIR}/changelog.Debian)
