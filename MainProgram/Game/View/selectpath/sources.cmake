# The install-path dialog: the drive list, the SSD-first recommendation and the free-space gate,
# and the locate-game action it shares with the game panel.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/driveinfo.h ${CMAKE_CURRENT_LIST_DIR}/driveinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installvolumes.h ${CMAKE_CURRENT_LIST_DIR}/installvolumes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selectpathenvironment.h ${CMAKE_CURRENT_LIST_DIR}/selectpathenvironment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locategameopener.h ${CMAKE_CURRENT_LIST_DIR}/locategameopener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloadselectpathdialog.h ${CMAKE_CURRENT_LIST_DIR}/downloadselectpathdialog.cpp)
