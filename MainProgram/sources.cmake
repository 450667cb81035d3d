# What the launcher reads of the login service and of the game's state, installed by those
# services when they start.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LoginStateSource.h ${CMAKE_CURRENT_LIST_DIR}/LoginStateSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameStateSource.h ${CMAKE_CURRENT_LIST_DIR}/GameStateSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameEventSink.h
  ${CMAKE_CURRENT_LIST_DIR}/LauncherServices.h)

# The main window.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/veldmaklauncher.h ${CMAKE_CURRENT_LIST_DIR}/veldmaklauncher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veldmaklauncher_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veldmaklauncher_update.cpp)

# The program's start-up pieces: single instance and activation, logging set-up.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogSetup.h ${CMAKE_CURRENT_LIST_DIR}/LogSetup.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS fetchcore)

# The start-up and shutdown road that main() runs, and the crash monitor's start.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StartupSeam.h
  ${CMAKE_CURRENT_LIST_DIR}/LauncherRoad.h ${CMAKE_CURRENT_LIST_DIR}/LauncherRoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FontDatabaseWarmUp.h ${CMAKE_CURRENT_LIST_DIR}/FontDatabaseWarmUp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MonitorLauncher.h ${CMAKE_CURRENT_LIST_DIR}/MonitorLauncher.cpp)
