# Build-time settings: each one is a CMake cache variable VELDMARK_SETTING_<name> with a default,
# compiled into one generated header per library and overridable at run time by the INI file
# named in the environment variable VELDMARK_SETTINGS ("<name>=<value>" lines; sections and
# comment lines starting with ';' or '#' are ignored).
#
#   veldmark_setting(<lib> <name> "<default>" "<what it is>")
#   veldmark_generate_settings(<lib> TARGET <target> [EXPORT_HEADER <h> EXPORT_MACRO <m>])
#
# Code reads a value with <lib>::settings::<name>() (a std::string) or
# <lib>::settings::value("<name>"); <lib>::settings::reload() re-reads the INI file.

function(veldmark_setting lib name default doc)
  # A value still at the default an earlier configure gave follows a changed default, so a
  # build folder made before the change does not keep the old value; a value set by hand stays.
  # Build folders made before defaults were recorded had empty values for the settings that
  # had no default; those follow a default given since.
  set(_value_var VELDMARK_SETTING_${name})
  set(_default_var _VELDMARK_SETTING_DEFAULT_${name})
  if(DEFINED CACHE{${_value_var}})
    if(DEFINED CACHE{${_default_var}})
      string(COMPARE EQUAL "${${_value_var}}" "${${_default_var}}" _follows)
    else()
      string(COMPARE EQUAL "${${_value_var}}" "" _follows)
    endif()
    if(_follows)
      set(${_value_var} "${default}" CACHE STRING "${doc}" FORCE)
    endif()
  endif()
  set(${_value_var} "${default}" CACHE STRING "${doc}")
  set(${_default_var} "${default}" CACHE INTERNAL "")
  set_property(GLOBAL APPEND PROPERTY VELDMARK_SETTINGS_${lib} ${name})
endfunction()

function(_veldmark_cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(veldmark_generate_settings lib)
  cmake_parse_arguments(ARG "" "TARGET;EXPORT_HEADER;EXPORT_MACRO" "" ${ARGN})
  get_property(names GLOBAL PROPERTY VELDMARK_SETTINGS_${lib})
  list(REMOVE_DUPLICATES names)
  set(decls "")
  set(defs "")
  set(entries "")
  foreach(name IN LISTS names)
    _veldmark_cxx_literal(literal "${VELDMARK_SETTING_${name}}")
    string(APPEND entries "    {\"${name}\", ${literal}},\n")
    string(APPEND decls "${ARG_EXPORT_MACRO} std::string ${name}();\n")
    string(APPEND defs "std::string ${name}() { return value(\"${name}\"); }\n")
  endforeach()
  set(include_export "")
  if(ARG_EXPORT_HEADER)
    set(include_export "#include \"${ARG_EXPORT_HEADER}\"")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/${lib})
  set(VS_LIB ${lib})
  set(VS_EXPORT ${ARG_EXPORT_MACRO})
  set(VS_INCLUDE_EXPORT "${include_export}")
  set(VS_DECLS "${decls}")
  set(VS_DEFS "${defs}")
  set(VS_ENTRIES "${entries}")
  configure_file(${VELDMARK_CMAKE_DIR}/settings.h.in ${out_dir}/${lib}_settings.h @ONLY)
  configure_file(${VELDMARK_CMAKE_DIR}/settings.cpp.in ${out_dir}/${lib}_settings.cpp @ONLY)
  target_sources(${ARG_TARGET} PRIVATE ${out_dir}/${lib}_settings.cpp)
  target_include_directories(${ARG_TARGET} PUBLIC $<BUILD_INTERFACE:${out_dir}>)
endfunction()

set(VELDMARK_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
