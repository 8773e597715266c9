# Run by CPack on its staging tree before it builds the .deb: what Debian asks of a package
# beyond what `cmake --install` writes. Manual pages are compressed and the Debian changelog
# joins the copyright file, both with gzip -9n (no name or time stamp in the file); Depends and
# Recommends are found by dpkg-shlibdeps.
cmake_policy(VERSION 3.25)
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

# The programs and every module they need go into Depends; the recommended modules (the video
# encoders) into Recommends. dpkg-shlibdeps leaves out of Recommends what Depends already has.
file(GLOB programs RELATIVE ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${root}/${CPACK_DEMOS_PROGRAM_DIR}/*)
file(GLOB modules RELATIVE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
     ${root}/${CPACK_DEMOS_MODULE_DIR}/*)
set(depends_files ${programs})
set(recommends_files)
foreach(module IN LISTS modules)
  get_filename_component(name ${module} NAME)
  if(name IN_LIST CPACK_DEMOS_RECOMMENDED_MODULES)
    list(APPEND recommends_files ${module})
  else()
    list(APPEND depends_files ${module})
  endif()
endforeach()
if(NOT programs OR NOT recommends_files)
  message(FATAL_ERROR "debian_tree.cmake: no programs or no ${CPACK_DEMOS_RECOMMENDED_MODULES}")
endif()
set(control_dir ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/debian)
file(WRITE ${control_dir}/control "Source: ${CPACK_PACKAGE_NAME}\n")
execute_process(COMMAND dpkg-shlibdeps -O -dDepends ${depends_files}
                        -dRecommends ${recommends_files}
                WORKING_DIRECTORY ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
                OUTPUT_VARIABLE shlibdeps ERROR_VARIABLE shlibdeps_error RESULT_VARIABLE result)
file(REMOVE_RECURSE ${control_dir})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "debian_tree.cmake: dpkg-shlibdeps failed: ${shlibdeps_error}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${shlibdeps}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
string(REGEX MATCH "shlibs:Recommends=([^\n]*)" _ "${shlibdeps}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
