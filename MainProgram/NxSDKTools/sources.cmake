# The launcher's shared utilities, one source file a concern. The machine's facts and the start
# of other programs are in Shared/NxSDKTools (launcher_shared, which the installer and the
# updater carry too); the rest, and the device facts of events, go into launcher_core.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools.h
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsTovCrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsGameFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceParams.h ${CMAKE_CURRENT_LIST_DIR}/DeviceParams.cpp)
list(APPEND LAUNCHER_MODEL_LINK_LIBS ZLIB::ZLIB)
# What waits for the main window: the dialogs held back until it is ready.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeferredUntilMainReadyForDialogHelper.h
  ${CMAKE_CURRENT_LIST_DIR}/DeferredUntilMainReadyForDialogHelper.cpp)
veldmark_setting(launcher_core gzipInflateLimitBytes "67108864"
  "Largest output, in bytes, that inflating one gzip reply may produce; a longer one is refused")
