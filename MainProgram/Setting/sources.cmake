# The launcher's settings store over "app.conf.dat" and the uninstall entry.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKSetting.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKSetting.cpp)
