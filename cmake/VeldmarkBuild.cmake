# Compiler, warnings and build-speed settings shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
# The default build keeps line tables and function names (-g1), which is what backtraces, gdb's
# "bt" and the sanitizers' reports read, rather than full debug information: the product then
# compiles in about a fifth less time. The installer's payload is stripped either way. For local
# variables in a debugger, configure with -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g2 -DNDEBUG" (a
# value given on the command line other than CMake's own default is kept as it is).
foreach(lang C CXX)
  if(CMAKE_${lang}_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g -DNDEBUG")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  endif()
endforeach()

# Libraries and programs land side by side, as they do in an installation.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")

add_compile_options(-Wall -Wextra)

# ccache with a base folder at the source root, so a fresh clone elsewhere still hits the cache;
# the sloppiness lets precompiled headers be cached too. With debug info ccache would also hash
# the build folder, so a second checkout missed every object: the folder is left out of the hash
# and mapped out of the debug info instead.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
  set(_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
endif()

# veldmark_sanitizer_flags(): a sanitizer build compiles at -O1 with line tables, which is what
# the reports need; at -O2 with full debug information the whole tree took 28 GB and twice the
# compile time. Flags given on the command line win.
macro(veldmark_sanitizer_flags)
  foreach(lang C CXX)
    if(CMAKE_${lang}_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g1 -DNDEBUG")
      set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endif()
  endforeach()
endmacro()

option(VELDMARK_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
if(VELDMARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  veldmark_sanitizer_flags()
  add_library(veldmark_gl_driver_keeper OBJECT ${CMAKE_SOURCE_DIR}/tests/support/GlDriverKeeper.cpp)
  set_target_properties(veldmark_gl_driver_keeper PROPERTIES AUTOMOC OFF)
endif()
# veldmark_keep_gl_driver(<target>): under AddressSanitizer, Mesa's OpenGL driver stays loaded to
# the end of <target> (why: tests/support/GlDriverKeeper.cpp); for the programs that can draw
# through OpenGL and every test program. Nothing in other builds.
function(veldmark_keep_gl_driver target)
  if(VELDMARK_SANITIZE)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:veldmark_gl_driver_keeper>)
  endif()
endfunction()
option(VELDMARK_TSAN "Build with ThreadSanitizer" OFF)
if(VELDMARK_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
  veldmark_sanitizer_flags()
endif()

# Precompiled Qt headers for the big Qt targets.
function(veldmark_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QByteArray> <QtCore/QDebug> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
    <QtCore/QHash> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject>
    <QtCore/QList> <QtCore/QMutex> <QtCore/QObject> <QtCore/QString> <QtCore/QThread>
    <QtCore/QVariant>)
endfunction()
function(veldmark_qt_widgets_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QByteArray> <QtCore/QDebug> <QtCore/QHash> <QtCore/QList> <QtCore/QObject>
    <QtCore/QString> <QtCore/QVariant> <QtGui/QColor> <QtGui/QPainter> <QtGui/QPixmap>
    <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QDialog>)
endfunction()
