# The page's save module (save_module.cpp with the Linux programs' png_capture.cpp and
# gif_capture.cpp), in the page's folder save/, with the worker that runs it and the page's code
# that talks to the worker. The page loads none of them until a picture or a clip is first
# saved, so they stay out of its first load.
#
# zlib, libpng and giflib are compiled from Debian's sources of the libraries the programs link
# (tools/fetch-web-libraries, once per build folder), so that the files are the programs' bytes.
# emscripten's ports would be other versions, and downloaded from elsewhere.
set(web_libraries ${PROJECT_BINARY_DIR}/web/libraries)
if(NOT EXISTS ${web_libraries}/giflib/gif_lib.h)
  message(STATUS "Fetching Debian's sources of zlib, libpng and giflib for the page's save module")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch-web-libraries ${web_libraries}
                  RESULT_VARIABLE fetched OUTPUT_QUIET ERROR_VARIABLE fetch_error)
  if(NOT fetched EQUAL 0)
    message(STATUS "The page's save module is not built: the sources did not come "
                   "(${fetch_error})")
    return()
  endif()
endif()

set(save_dir ${web_page_dir}/save)
set(save_objects_dir ${CMAKE_CURRENT_BINARY_DIR}/save_objects)
file(MAKE_DIRECTORY ${save_objects_dir})
set(zlib_parts adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
set(png_parts png pngerror pngget pngmem pngset pngtrans pngwio pngwrite pngwtran pngwutil)
set(gif_parts egif_lib gif_err gif_hash gifalloc openbsd-reallocarray)
set(library_sources)
set(library_objects)
foreach(library_parts IN ITEMS zlib:zlib_parts libpng:png_parts giflib:gif_parts)
  string(REPLACE ":" ";" pair ${library_parts})
  list(GET pair 0 library)
  list(GET pair 1 parts)
  foreach(part IN LISTS ${parts})
    list(APPEND library_sources ${web_libraries}/${library}/${part}.c)
    list(APPEND library_objects ${save_objects_dir}/${part}.o)
  endforeach()
endforeach()
set(library_includes -I${save_objects_dir} -I${web_libraries}/zlib -I${web_libraries}/libpng
    -I${web_libraries}/giflib)
# The libraries are others' code, compiled as they are: their warnings are not this project's.
add_custom_command(
  OUTPUT ${library_objects}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_libraries}/libpng/scripts/pnglibconf.h.prebuilt
          ${save_objects_dir}/pnglibconf.h
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
          ${EMCC_EXECUTABLE} -Os -w -c ${library_includes} ${library_sources}
  WORKING_DIRECTORY ${save_objects_dir}
  COMMENT "Building zlib, libpng and giflib for the page's save module"
  COMMAND_EXPAND_LISTS VERBATIM)

set(save_sources ${CMAKE_CURRENT_SOURCE_DIR}/save/save_module.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/save/output_file_in_memory.cpp
    ${PROJECT_SOURCE_DIR}/platform/linux/capture/png_capture.cpp
    ${PROJECT_SOURCE_DIR}/platform/linux/capture/gif_capture.cpp)
set(save_includes ${library_includes} -I${CMAKE_CURRENT_SOURCE_DIR}/save
    -I${PROJECT_SOURCE_DIR}/platform/linux/capture -I${PROJECT_SOURCE_DIR}/platform/linux/common
    ${web_includes})
file(GLOB save_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/save/*.h
     ${PROJECT_SOURCE_DIR}/platform/linux/capture/*.h ${PROJECT_SOURCE_DIR}/platform/linux/common/*.h)
add_custom_command(
  OUTPUT ${save_dir}/save.js ${save_dir}/save.wasm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${save_dir}
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
          ${EMCC_EXECUTABLE} -std=c++20 -Os -Wall -Wextra -Wpedantic -fno-exceptions -fno-rtti
          ${save_includes} ${save_sources} ${library_objects}
          -sENVIRONMENT=worker -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMODULARIZE=1
          -sEXPORT_NAME=make_save_module -sEXPORTED_FUNCTIONS=_malloc -sEXPORTED_RUNTIME_METHODS=UTF8ToString
          -o ${save_dir}/save.js
  COMMAND chmod 0644 ${save_dir}/save.js ${save_dir}/save.wasm
  DEPENDS ${save_sources} ${save_headers} ${web_headers} ${library_objects}
  COMMENT "Building the page's save module with emscripten"
  COMMAND_EXPAND_LISTS VERBATIM)
# The worker, and the page's code that talks to it; made smaller by terser where it is installed.
set(save_scripts)
foreach(script save_worker save_page)
  set(from ${CMAKE_CURRENT_SOURCE_DIR}/save/${script}.js)
  if(TERSER_EXECUTABLE)
    set(put COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${TERSER_EXECUTABLE}
        ${from} --compress passes=2 --mangle -o ${save_dir}/${script}.js)
  else()
    set(put COMMAND ${CMAKE_COMMAND} -E copy ${from} ${save_dir}/${script}.js)
  endif()
  add_custom_command(
    OUTPUT ${save_dir}/${script}.js
    COMMAND ${CMAKE_COMMAND} -E make_directory ${save_dir}
    ${put}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND save_scripts ${save_dir}/${script}.js)
endforeach()
add_custom_target(web_save ALL DEPENDS ${save_dir}/save.js ${save_dir}/save.wasm ${save_scripts})
add_dependencies(web_page web_save)
