# veldmark_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [ENV <k=v>...]
#                   [TIMEOUT <s>] [LABELS <labels...>] [LAUNCH <command...>])
# veldmark_add_test(NAME <name> PROGRAM <test program> [ENV ...] [TIMEOUT ...] ...)
#
# Builds a QtTest program and registers it with ctest. Every location the system writes is
# redirected into a folder of the test's own under the build tree, so a test that forgets to
# redirect something still never touches $HOME or a shared /tmp; tests make their own
# QTemporaryDir roots on top of that. LAUNCH runs the program through a command (xvfb-run,
# dbus-run-session), the program's path appended last; an ENV entry replaces a default one.
# PROGRAM runs a test program another veldmark_add_test (or veldmark_add_test_program) built,
# under a name, a folder and an environment of its own (the same checks at another scale factor),
# instead of compiling the same source a second time.
find_program(VELDMARK_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELDMARK_PYTHON)
  find_program(VELDMARK_PYTHON NAMES python3 REQUIRED)
endif()

# Test programs link with gold and leave the debug info out: a test of the launcher core is then
# 3.6 MB instead of 75 MB and links about five times faster, and links are most of a clean
# build's time. The programs that ship keep their debug info and the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" VELDMARK_HAVE_GOLD)
set(VELDMARK_TEST_LINK_OPTIONS "LINKER:--strip-debug")
if(VELDMARK_HAVE_GOLD)
  list(PREPEND VELDMARK_TEST_LINK_OPTIONS "-fuse-ld=gold")
endif()

# Sanitizer runs: the suppressions of tests/support, for every test. A report fails the test.
# ThreadSanitizer: the tests start peers and children with QProcess from a process that already
# has threads, which the tool takes for a fork of a threaded process and, unless told otherwise,
# answers by refusing every later thread. The programs of the normal build that link an
# instrumented copy of a few sources take the same options (VELDMARK_TSAN_OPTIONS).
set(VELDMARK_TSAN_OPTIONS
  "die_after_fork=0:halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp")
set(VELDMARK_SANITIZER_ENV "")
if(VELDMARK_SANITIZE)
  set(VELDMARK_SANITIZER_ENV
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/ubsan.supp:halt_on_error=1:print_stacktrace=1")
endif()
# GLib is not instrumented either, and suppressing by its frames would hide every slot of this
# code that its event dispatcher calls: under ThreadSanitizer Qt runs its own dispatcher, whose
# wakeups stay inside Qt Core.
if(VELDMARK_TSAN)
  set(VELDMARK_SANITIZER_ENV "TSAN_OPTIONS=${VELDMARK_TSAN_OPTIONS}" "QT_NO_GLIB=1")
endif()

# Test programs share one precompiled header of the Qt headers they all include (QtTest's umbrella
# header pulls all of QtCore into every test): a test file then compiles in about two thirds of
# the time. GCC uses a precompiled header only where every macro it looked at has the value it
# had when the header was made, so the settings below make those macros the same in every test:
# - Qt's test library names the test's build folder and source folder in two macros, for
#   QFINDTESTDATA; the build folder is the one all test programs land in, and the source folder
#   is left out (QFINDTESTDATA then looks beside the program and the source file).
# - QT_MESSAGELOGCONTEXT only adds file and line to log messages; most tests link the logger
#   that sets it, and the rest get it too.
# - The header holds the Qt module headers, which look at no *_LIB macro, and only the parts of
#   QtTest that do not either: whether a test links QtGui or QtWidgets still decides, per test,
#   what QTEST_MAIN makes.
# A program with a sanitizer of its own compiles without the shared header. -Winvalid-pch names
# any test the header could not be used for.
function(veldmark_test_pch_settings target)
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${target} PRIVATE QT_MESSAGELOGCONTEXT)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_SOURCEDIR -Winvalid-pch)
endfunction()

# veldmark_test_precompiled_headers(): the shared header, made once and used by every test
# program. Called once all folders are added, when the tests' own compile options are known.
function(veldmark_test_precompiled_headers)
  set(source ${CMAKE_BINARY_DIR}/veldmark_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The shared precompiled header of the test programs.\n")
  add_library(veldmark_test_pch OBJECT ${source})
  set_target_properties(veldmark_test_pch PROPERTIES AUTOMOC OFF)
  # Only the Qt modules every test links set their macros here; QtGui and QtWidgets lend their
  # headers alone, so a test that links neither can still use the header.
  target_link_libraries(veldmark_test_pch PRIVATE Qt6::Core Qt6::Network Qt6::Test)
  target_include_directories(veldmark_test_pch SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(veldmark_test_pch PRIVATE -O0 -g0)
  veldmark_test_pch_settings(veldmark_test_pch)
  target_precompile_headers(veldmark_test_pch PRIVATE
    <QtCore/QtCore>
    <QtWidgets/QAbstractButton> <QtWidgets/QAbstractItemView> <QtGui/QAction>
    <QtWidgets/QApplication> <QtWidgets/QBoxLayout> <QtGui/QClipboard> <QtGui/QCloseEvent>
    <QtGui/QColor> <QtGui/QCursor> <QtGui/QDesktopServices> <QtWidgets/QDialog> <QtGui/QEnterEvent>
    <QtGui/QFont> <QtGui/QFontDatabase> <QtGui/QFontMetrics> <QtGui/QFontMetricsF>
    <QtWidgets/QFrame> <QtGui/QGlyphRun> <QtGui/QGradient> <QtGui/QGradientStops>
    <QtWidgets/QGraphicsBlurEffect> <QtGui/QGuiApplication> <QtWidgets/QHBoxLayout>
    <QtNetwork/QHostAddress> <QtGui/QImage> <QtGui/QImageReader> <QtGui/QInputMethodEvent>
    <QtWidgets/QLabel> <QtWidgets/QLayout> <QtWidgets/QLineEdit> <QtGui/QLinearGradient>
    <QtWidgets/QListView> <QtWidgets/QListWidgetItem> <QtNetwork/QLocalServer>
    <QtNetwork/QLocalSocket> <QtWidgets/QMainWindow> <QtWidgets/QMenu> <QtGui/QMouseEvent>
    <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkInformation> <QtNetwork/QNetworkInterface>
    <QtNetwork/QNetworkReply> <QtNetwork/QNetworkRequest> <QtGui/QPainter> <QtGui/QPainterPath>
    <QtGui/QPalette> <QtGui/QPixmap> <QtWidgets/QProgressBar> <QtWidgets/QPushButton>
    <QtGui/QRadialGradient> <QtGui/QRawFont> <QtGui/QRegion> <QtGui/QResizeEvent> <QtGui/QScreen>
    <QtWidgets/QScrollArea> <QtWidgets/QScrollBar> <QtGui/QShowEvent> <QtNetwork/QSslCertificate>
    <QtNetwork/QSslConfiguration> <QtWidgets/QStackedWidget> <QtGui/QStandardItem>
    <QtGui/QStandardItemModel> <QtWidgets/QStyle> <QtWidgets/QStyleOptionFrame>
    <QtWidgets/QStyledItemDelegate> <QtWidgets/QSystemTrayIcon> <QtNetwork/QTcpServer>
    <QtNetwork/QTcpSocket> <QtGui/QTextBlock> <QtWidgets/QTextBrowser> <QtGui/QTextCursor>
    <QtGui/QTextDocument> <QtWidgets/QTextEdit> <QtGui/QTextFormat> <QtGui/QTextFragment>
    <QtGui/QTextLayout> <QtWidgets/QVBoxLayout> <QtGui/QWheelEvent> <QtWidgets/QWidget>
    <QtWidgets/QWidgetAction> <QtGui/QWindow>
    <QtTest/qtestcase.h> <QtTest/qsignalspy.h> <QtTest/qtesteventloop.h> <QtTest/qtestdata.h>
    <QtTest/qbenchmark.h> <algorithm> <atomic> <functional> <memory> <string> <thread> <vector>)
  # The test-only libraries compile like the test programs (veldmark_fast_test_libraries) and
  # use the same header; they get what it was made with: the test settings, and Qt's test, core
  # and network libraries and the GUI headers, which a compile also needs when GCC cannot use
  # the header and reads its text instead.
  get_property(libraries GLOBAL PROPERTY VELDMARK_TEST_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(sources ${library} SOURCES)
    veldmark_own_sanitizer(${library} sanitized)
    if(NOT sanitized AND sources MATCHES "\\.cpp(;|$)")
      target_link_libraries(${library} PRIVATE Qt6::Core Qt6::Network Qt6::Test)
      target_include_directories(${library} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
      veldmark_test_pch_settings(${library})
      list(APPEND programs ${library})
    endif()
  endforeach()
  get_property(test_programs GLOBAL PROPERTY VELDMARK_TEST_PROGRAMS)
  list(APPEND programs ${test_programs})
  foreach(program IN LISTS programs)
    veldmark_own_sanitizer(${program} sanitized)
    if(NOT sanitized)
      target_precompile_headers(${program} REUSE_FROM veldmark_test_pch)
      # The file of moc output is mostly empty: loading the header would cost it ten times more
      # than it saves.
      get_target_property(folder ${program} BINARY_DIR)
      set_source_files_properties(${folder}/${program}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${program} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# veldmark_own_sanitizer(<target> <result>): whether <target> is compiled with a sanitizer the
# rest of the build is not, from its own options or from a library of the project it links.
function(veldmark_own_sanitizer target result)
  set(found FALSE)
  set(pending ${target})
  set(seen "")
  while(pending AND NOT found)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(options ${current} INTERFACE_COMPILE_OPTIONS)
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(current STREQUAL target)
      get_target_property(options ${current} COMPILE_OPTIONS)
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    if("${options}" MATCHES "-fsanitize")
      set(found TRUE)
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# veldmark_moc_test_sources(<target> <sources...>): moc for the test sources that include their
# own moc output ("tst_x.moc" at the end of tst_x.cpp), the rule for a test's classes. Automoc
# would hand moc the target's whole include path, and moc would then read every header the file
# includes, QtTest's and QtWidgets' umbrella headers among them: most of a second a file, and
# moc needs none of it for the test classes, which are in the file. Here moc gets the target's
# macros, the compiler's predefined ones and no include path: it still reads the headers a
# quoted include finds beside the file. The output lands where automoc puts it, so the compile
# finds it as before; automoc still handles the target's headers and every other source. Such a
# source is skipped by automoc for every target of its folder, so every target that compiles it
# has to come through here.
function(veldmark_moc_test_sources target)
  set(include_folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(folder ${path} DIRECTORY)
    # Automoc finds a header of the source's name beside it only while it reads the source:
    # such a source stays with automoc.
    if(NOT path MATCHES "\\.cpp$" OR EXISTS ${folder}/${base}.h OR EXISTS ${folder}/${base}_p.h)
      continue()
    endif()
    # Read when the build is configured: a source that only later includes its moc output is
    # left to automoc until the next configure. A source that includes a header's moc output
    # ("moc_x.cpp") is left to automoc, which learns of that include only from the source.
    file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*(moc_[^\">]*|\\.moc)[\">]")
    if(NOT includes MATCHES "\"${base}\\.moc\"" OR includes MATCHES "moc_")
      continue()
    endif()
    set(output ${include_folder}/${base}.moc)
    add_custom_command(OUTPUT ${output}
      COMMAND Qt6::moc "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
              --include ${VELDMARK_MOC_PREDEFS} --output-dep-file -o ${output} ${path}
      DEPENDS ${path} ${VELDMARK_MOC_PREDEFS} Qt6::moc
      DEPFILE ${output}.d
      COMMENT "Moc of ${source} for ${target}"
      COMMAND_EXPAND_LISTS VERBATIM)
    set_source_files_properties(${path} PROPERTIES SKIP_AUTOMOC ON)
    list(APPEND outputs ${output})
  endforeach()
  # A step of its own, as automoc's is, rather than a source of the target: a custom command of
  # the target would wait for every library the target links, and the test's compile with it.
  if(outputs)
    add_custom_target(${target}_moc DEPENDS ${outputs})
    add_dependencies(${target} ${target}_moc)
  endif()
endfunction()

# The compiler's predefined macros, which automoc hands moc too: written once, and only rewritten
# when they change, so that a new configure does not run moc again for every test.
function(veldmark_moc_predefs)
  set(file ${CMAKE_BINARY_DIR}/veldmark_moc_predefs.h)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND}
    OUTPUT_FILE ${file}.new RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The compiler's predefined macros could not be read (${result})")
  endif()
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
  set(VELDMARK_MOC_PREDEFS ${file} PARENT_SCOPE)
endfunction()
veldmark_moc_predefs()

# veldmark_add_test_program(<name> SOURCES <files...> [LIBS <targets...>]): a QtTest program in
# the test programs' folder, built as every test program is; veldmark_add_test(... PROGRAM <name>)
# registers it with ctest, under as many names and environments as it is run with.
function(veldmark_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  veldmark_moc_test_sources(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test veldmark_testsupport ${ARG_LIBS})
  # Test programs are many and small: compile them fast; the code under test keeps its flags.
  target_compile_options(${name} PRIVATE -O0 -g0)
  veldmark_test_pch_settings(${name})
  set_property(GLOBAL APPEND PROPERTY VELDMARK_TEST_PROGRAMS ${name})
  target_link_options(${name} PRIVATE ${VELDMARK_TEST_LINK_OPTIONS})
  veldmark_keep_gl_driver(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

function(veldmark_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT;COST;PROGRAM" "SOURCES;LIBS;ENV;LABELS;LAUNCH" ${ARGN})
  if(ARG_PROGRAM)
    set(program ${ARG_PROGRAM})
  else()
    set(program ${ARG_NAME})
    veldmark_add_test_program(${ARG_NAME} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  endif()
  if(ARG_LAUNCH)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_LAUNCH} $<TARGET_FILE:${program}>)
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${program})
  endif()
  set(root ${CMAKE_BINARY_DIR}/testroot/${ARG_NAME})
  file(MAKE_DIRECTORY ${root}/home ${root}/config ${root}/data ${root}/cache ${root}/tmp
       ${root}/appdata ${root}/programdata ${root}/registry)
  file(MAKE_DIRECTORY ${root}/runtime)
  file(CHMOD ${root}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${root}/home;XDG_CONFIG_HOME=${root}/config;XDG_DATA_HOME=${root}/data;XDG_CACHE_HOME=${root}/cache;XDG_RUNTIME_DIR=${root}/runtime;TMPDIR=${root}/tmp;APPDATA=${root}/appdata;ProgramData=${root}/programdata;VELDMARK_REGISTRY_ROOT=${root}/registry;VELDMARK_RUNTIME_DIR=${root}/runtime/VeldmarkLauncherGlobal;VELDMARK_PYTHON=${VELDMARK_PYTHON};VELDMARK_PEERS_DIR=${CMAKE_SOURCE_DIR}/tests/peers;VELDMARK_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELDMARK_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VELDMARK_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests;${VELDMARK_SANITIZER_ENV};${ARG_ENV}")
  # COST: about the seconds the test takes. ctest starts the costliest tests first, but has no
  # times of its own before a tree's first run: a long test started last would end the run alone.
  if(ARG_COST)
    set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
  endif()
  # Two `xvfb-run -a` started at the same moment can pick the same display and one of them
  # fails to start its server: the tests on an X server of their own take turns.
  if(ARG_LAUNCH MATCHES "xvfb-run")
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK veldmark_xvfb)
  endif()
endfunction()

# veldmark_fast_test_libraries(<folder>): the test-only libraries (the support code in a tests
# folder at or below <folder>) are compiled like the test programs, without optimisation or debug
# information, which the programs' links strip anyway; a third less compile time. Sanitized
# copies of product code keep their own flags. Called once all folders are added.
# The helper programs that tests start (the other programs of a tests folder that land beside
# the test programs) compile and link like the test programs too: with the launcher's library
# and its debug information, one such link took 25 s.
function(veldmark_fast_test_libraries folder)
  if(folder MATCHES "/tests(/|$)")
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(test_programs GLOBAL PROPERTY VELDMARK_TEST_PROGRAMS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(options ${target} COMPILE_OPTIONS)
      if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$" AND NOT options MATCHES "-fsanitize")
        target_compile_options(${target} PRIVATE -O0 -g0)
        set_property(GLOBAL APPEND PROPERTY VELDMARK_TEST_LIBRARIES ${target})
      elseif(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST test_programs)
        get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
        veldmark_own_sanitizer(${target} sanitized)
        if(output MATCHES "^${CMAKE_BINARY_DIR}/tests(/|$)" AND NOT sanitized)
          target_compile_options(${target} PRIVATE -O0 -g0)
          target_link_options(${target} PRIVATE ${VELDMARK_TEST_LINK_OPTIONS})
        endif()
      endif()
    endforeach()
  endif()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    veldmark_fast_test_libraries(${subfolder})
  endforeach()
endfunction()
