# The game panel's views: the status button with its look and its click flows.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton.h ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton_actions.cpp)
