# The launcher's shared utilities: one class, one source file a concern. Other areas extend the
# class with source files of their own.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools.h
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsTovCrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsInfo.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS ZLIB::ZLIB)
veldmark_setting(launcher_core gzipInflateLimitBytes "67108864"
  "Largest output, in bytes, that inflating one gzip reply may produce; a longer one is refused")
