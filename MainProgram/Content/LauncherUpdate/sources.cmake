# The launcher's own update: when it asks whether a newer launcher exists and which answers
# reach the main window.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/launcherupdatemanager.h ${CMAKE_CURRENT_LIST_DIR}/launcherupdatemanager.cpp)
