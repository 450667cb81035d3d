# The installer's payload: the install tree staged with `cmake --install` (component
# "payload") into <build>/stage, packed with 7zz into <build>/payload/data.7z, and appended with
# the 7-Zip program to the bare installer, which gives <build>/bin/Installer. Built by the
# build, never committed.
#
#   veldmark_installer_payload(<bare installer target> <append tool target>)
set(VELDMARK_PAYLOAD_MAIN "auto" CACHE STRING
    "Main program of the installer's payload: auto (VeldmarkLauncherGlobal when it is built) or standin")
set_property(CACHE VELDMARK_PAYLOAD_MAIN PROPERTY STRINGS auto standin)
set(VELDMARK_PAYLOAD_COMPRESSION 5 CACHE STRING "7-Zip compression level (0 to 9) of the installer's payload")
find_program(VELDMARK_7ZZ NAMES 7zz PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELDMARK_7ZZ)
  find_program(VELDMARK_7ZZ NAMES 7zz REQUIRED)
endif()
# The deferred call runs in the top-level folder, where this file's variables are not seen.
set(VELDMARK_PACK_PAYLOAD_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackPayload.cmake CACHE INTERNAL "")

function(veldmark_installer_payload bare append)
  set(version ${VELDMARK_LAUNCHER_VERSION})
  set(staged "")
  macro(_stage_program target destination)
    if(TARGET ${target})
      install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT payload)
      list(APPEND staged ${target})
    endif()
  endmacro()
  _stage_program(Launcher .)
  _stage_program(Uninstaller .)
  if(VELDMARK_PAYLOAD_MAIN STREQUAL "auto" AND TARGET VeldmarkLauncherGlobal)
    message(STATUS "Installer payload: main program VeldmarkLauncherGlobal")
    _stage_program(VeldmarkLauncherGlobal ${version})
  else()
    message(STATUS "Installer payload: main program is the stand-in")
    install(PROGRAMS $<TARGET_FILE:veldmark_standin> DESTINATION ${version} RENAME VeldmarkLauncherGlobal
            COMPONENT payload)
    list(APPEND staged veldmark_standin)
  endif()
  _stage_program(Update ${version})
  _stage_program(VeldmarkMonitorGlobal ${version})
  foreach(library groundkit widgetry fetchcore pipelink)
    if(TARGET ${library})
      install(TARGETS ${library} LIBRARY DESTINATION ${version} COMPONENT payload)
      list(APPEND staged ${library})
    endif()
  endforeach()
  install(PROGRAMS ${VELDMARK_7ZZ} DESTINATION ${version} COMPONENT payload)

  set(archive ${CMAKE_BINARY_DIR}/payload/data.7z)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/stage
            -DARCHIVE=${archive} -DSEVENZIP=${VELDMARK_7ZZ} -DLEVEL=${VELDMARK_PAYLOAD_COMPRESSION}
            -P ${VELDMARK_PACK_PAYLOAD_SCRIPT}
    DEPENDS ${staged} ${VELDMARK_7ZZ} ${VELDMARK_PACK_PAYLOAD_SCRIPT}
    COMMENT "Staging and packing the installer's payload"
    VERBATIM)
  set(installer ${CMAKE_BINARY_DIR}/bin/Installer)
  add_custom_command(OUTPUT ${installer}
    COMMAND ${append} $<TARGET_FILE:${bare}> ${installer} 1=${archive} 3=${VELDMARK_7ZZ}
    DEPENDS ${bare} ${append} ${archive} ${VELDMARK_7ZZ}
    COMMENT "Appending the payload to the installer"
    VERBATIM)
  add_custom_target(Installer ALL DEPENDS ${installer})
endfunction()
