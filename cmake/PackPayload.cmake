# cmake -DBUILD_DIR=<build> -DSTAGE=<folder> -DARCHIVE=<file> -DSEVENZIP=<7zz> -DLEVEL=<0..9>
#       -P PackPayload.cmake
# Stages the "payload" component afresh and packs the stage's entries, named relative to it.
file(REMOVE_RECURSE ${STAGE})
file(REMOVE ${ARCHIVE})
get_filename_component(_folder ${ARCHIVE} DIRECTORY)
file(MAKE_DIRECTORY ${STAGE} ${_folder})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component payload --prefix ${STAGE}
                OUTPUT_QUIET RESULT_VARIABLE _installed)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "staging the installer's payload failed")
endif()
file(GLOB _entries RELATIVE ${STAGE} ${STAGE}/*)
list(SORT _entries)
execute_process(COMMAND ${SEVENZIP} a -t7z -mx=${LEVEL} -bd -y ${ARCHIVE} ${_entries}
                WORKING_DIRECTORY ${STAGE} OUTPUT_QUIET RESULT_VARIABLE _packed)
if(NOT _packed EQUAL 0)
  message(FATAL_ERROR "packing the installer's payload failed")
endif()
