# The main program's own pictures under ":/images/svgs/", compiled into the launcher library.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/launcherimages.h ${CMAKE_CURRENT_LIST_DIR}/launcherimages.cpp)
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/launcher_images.qrc)
