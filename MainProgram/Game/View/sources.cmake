# The game panel's views: the status button with its look and its click flows.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton.h ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamestatusbutton_actions.cpp)
# The game panel: its children and the routing of the model's signals, the download panel,
# the start of the game client and the game pipe.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerwidget.h ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerwidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerwidget_start.cpp ${CMAKE_CURRENT_LIST_DIR}/gamecontrollerwidget_ipc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloadinfowidget.h ${CMAKE_CURRENT_LIST_DIR}/downloadinfowidget.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS pipelink)
