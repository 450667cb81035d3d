# Tests of lifetime races run against instrumented copies of only the sources the races run in;
# the rest of the code comes from the normal build's objects. AddressSanitizer allows such a mix:
# its runtime, linked into the program, takes over every allocation and free, so a touch of freed
# or overflowed memory by an instrumented function fails the test wherever the memory came from,
# while the uninstrumented code (Qt, the rest of the library) runs unchecked. A copy of a whole
# library would cost the compile of all of it again.

set(VELDMARK_INSTRUMENT_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer)
# The environment of such a test: a report ends it; leaks are reported but for the memory that
# libraries keep to the end (tests/support/lsan.supp), UBSan's findings but for those in library
# headers (tests/support/ubsan.supp).
set(VELDMARK_INSTRUMENTED_TEST_ENV
  "ASAN_OPTIONS=halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/ubsan.supp:halt_on_error=1:print_stacktrace=1")

# _veldmark_instrumented_objects(<name> <library> <files...>): the object library <name> of
# <files> (relative to <library>'s source folder) compiled with <library>'s own include folders,
# definitions and options, with AddressSanitizer and UBSan, without optimisation or debug
# information: the test programs' links strip debug information anyway (the reports name the
# functions from the symbol table), and -O1 with line tables took twice the compile time.
# Whatever links <name> is instrumented too. The moc output of the copied classes stays in
# <library>'s own objects.
function(_veldmark_instrumented_objects name library)
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_target_property(binary_dir ${library} BINARY_DIR)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND ${source_dir}/)
  add_library(${name} OBJECT ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>
                             ${binary_dir}/${library}_autogen/include)
  target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_OPTIONS> -O0 -g0)
  target_compile_options(${name} PUBLIC ${VELDMARK_INSTRUMENT_OPTIONS})
  target_link_options(${name} PUBLIC -fsanitize=address,undefined)
  # The library's generated headers (settings, moc) exist before these files compile.
  add_dependencies(${name} ${library})
endfunction()

# veldmark_instrumented_sources(<name> FROM <static library> SOURCES <files...>)
#
# <files> of <static library>, instrumented, as the object library <name>. A program that links
# <name> takes these objects whole, ahead of every archive, so its static link takes only the
# other members of <static library> from the normal archive.
function(veldmark_instrumented_sources name)
  cmake_parse_arguments(ARG "" "FROM" "SOURCES" ${ARGN})
  get_target_property(type ${ARG_FROM} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "veldmark_instrumented_sources: ${ARG_FROM} is not a static library")
  endif()
  _veldmark_instrumented_objects(${name} ${ARG_FROM} ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_FROM})
endfunction()

# veldmark_instrumented_library(<name> FROM <object library> SOURCES <files...> LIBS <libraries...>)
#
# The static library <name> of every object of <object library>, with <files> instrumented and
# the others as the normal build made them; it links <libraries> for what the objects need. For a
# library the tests otherwise take as a shared library, whose own calls would not reach copies
# beside it.
function(veldmark_instrumented_library name)
  cmake_parse_arguments(ARG "" "FROM" "SOURCES;LIBS" ${ARGN})
  _veldmark_instrumented_objects(${name}_instrumented ${ARG_FROM} ${ARG_SOURCES})
  target_link_libraries(${name}_instrumented PRIVATE ${ARG_LIBS})
  set(replaced "")
  foreach(source IN LISTS ARG_SOURCES)
    string(REGEX REPLACE "([.+])" "\\\\\\1" source "${source}")
    list(APPEND replaced "/${source}\\.o$")
  endforeach()
  list(JOIN replaced "|" replaced)
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_instrumented>
              $<FILTER:$<TARGET_OBJECTS:${ARG_FROM}>,EXCLUDE,${replaced}>)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF LINKER_LANGUAGE CXX)
  target_compile_options(${name} PUBLIC ${VELDMARK_INSTRUMENT_OPTIONS})
  target_link_options(${name} PUBLIC -fsanitize=address,undefined)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()
