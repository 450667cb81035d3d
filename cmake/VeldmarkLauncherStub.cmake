# veldmark_add_launcher_stub(<target> <version>)
#
# Builds the start stub (Launcher/main.c, C and the C library alone) for a version: the program
# starts "<own folder>/<version>/<main program>". The main program's file name is the one of
# the suite's program-names header. The update tests build a stub of a newer version with it.
set(_VELDMARK_STUB_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../Launcher/main.c)
set(_VELDMARK_PROGRAM_NAMES ${CMAKE_CURRENT_LIST_DIR}/../base/platform/ProgramNames.h)

function(veldmark_add_launcher_stub target version)
  file(STRINGS ${_VELDMARK_PROGRAM_NAMES} _line REGEX "kLauncher\\[\\] *= *\"")
  string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" _main_program "${_line}")
  if(NOT _main_program)
    message(FATAL_ERROR "the main program's name is missing from ${_VELDMARK_PROGRAM_NAMES}")
  endif()
  add_executable(${target} ${_VELDMARK_STUB_SOURCE})
  target_compile_definitions(${target} PRIVATE STUB_VERSION_FOLDER="${version}"
                                               STUB_MAIN_PROGRAM="${_main_program}")
  # Nothing but the C library, in every build: no sanitizer run-time either.
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS ""
                                              C_STANDARD 11 C_STANDARD_REQUIRED ON)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_VELDMARK_PROGRAM_NAMES})
endfunction()
