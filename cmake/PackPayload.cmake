# cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DARCHIVE=<file> -DSEVENZIP=<7zz> -DLEVEL=<0..9>
#       [-DCOMPONENT=<install component>] [-DSTRIP=ON] -P PackPayload.cmake
# Stages the "payload" component (or COMPONENT) afresh, without debug information with STRIP,
# and packs the stage's entries, named relative to it.
if(NOT COMPONENT)
  set(COMPONENT payload)
endif()
set(_strip "")
if(STRIP)
  set(_strip --strip)
endif()
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ARCHIVE})
get_filename_component(_folder ${ARCHIVE} DIRECTORY)
file(MAKE_DIRECTORY ${STAGE} ${_folder})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${COMPONENT} ${_strip} --prefix ${STAGE}
                OUTPUT_QUIET RESULT_VARIABLE _installed)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "staging the ${COMPONENT} component failed")
endif()
file(GLOB _entries RELATIVE ${STAGE} ${STAGE}/*)
list(SORT _entries)
execute_process(COMMAND ${SEVENZIP} a -t7z -mx=${LEVEL} -bd -y ${ARCHIVE} ${_entries}
                WORKING_DIRECTORY ${STAGE} OUTPUT_QUIET RESULT_VARIABLE _packed)
if(NOT _packed EQUAL 0)
  message(FATAL_ERROR "packing the ${COMPONENT} component failed")
endif()
