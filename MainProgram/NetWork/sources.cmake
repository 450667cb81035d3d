# The launcher's HTTP client on its own thread, and the launch server's primary/backup failover.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NetworkResponse.h
  ${CMAKE_CURRENT_LIST_DIR}/NetworkReplyState.h
  ${CMAKE_CURRENT_LIST_DIR}/NetworkReplyHandle.h ${CMAKE_CURRENT_LIST_DIR}/NetworkReplyHandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkManager.h ${CMAKE_CURRENT_LIST_DIR}/NetworkManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchDomainManager.h ${CMAKE_CURRENT_LIST_DIR}/LaunchDomainManager.cpp)
veldmark_setting(launcher_core launchServerPrimaryUrl ""
  "The launch server's primary base address: an HTTPS origin without a path")
veldmark_setting(launcher_core launchServerBackupUrl ""
  "The launch server's backup base address (an HTTPS origin without a path); empty turns failover and its state file off")
# Whether the machine is online, polled on a thread of its own.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/networkmonitor.h ${CMAKE_CURRENT_LIST_DIR}/networkmonitor.cpp)
# The launch server's picture of the game release, as the game's update code copies it.
list(APPEND LAUNCHER_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameDataRecords.h)
# The launcher's one interface to its launch-server client.
list(APPEND LAUNCHER_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/RequestSourceClient.h)
# The launch-server client: the game data and what the launch server says about the release.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfo.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoGameData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoAnalysis.cpp)
