# The launcher's HTTP client on its own thread, and the launch server's primary/backup failover.
list(APPEND LAUNCHER_MODEL_SOURCES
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
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/networkmonitor.h ${CMAKE_CURRENT_LIST_DIR}/networkmonitor.cpp)
# The launch server's picture of the game release, as the game's update code copies it.
list(APPEND LAUNCHER_MODEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameDataRecords.h)
# The launcher's one interface to its launch-server client, and what the client tells the player.
list(APPEND LAUNCHER_MODEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/RequestSourceClient.h
  ${CMAKE_CURRENT_LIST_DIR}/RequestSourceNotices.h)
# The pool of small-file downloads: translation tables and content templates.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/downloadtaskinfo.h
  ${CMAKE_CURRENT_LIST_DIR}/nxsdkdownloadmanager.h ${CMAKE_CURRENT_LIST_DIR}/nxsdkdownloadmanager.cpp)
# The launch-server client: the game data and what the launch server says about the release.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfo.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoGameData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoAnalysis.cpp)
# The content template: its version check, the package's installation and the content it holds;
# and the launcher's update and translation checks.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FileDownloadRun.h ${CMAKE_CURRENT_LIST_DIR}/FileDownloadRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemplateContentAccess.h ${CMAKE_CURRENT_LIST_DIR}/TemplateContentAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemplateFolders.h ${CMAKE_CURRENT_LIST_DIR}/TemplateFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemplateManifestRewrite.h ${CMAKE_CURRENT_LIST_DIR}/TemplateManifestRewrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoRequests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoTemplate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoContent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoLauncherChecks.cpp)
# Signed content-host addresses and the small-file fetch from the content hosts.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RequestSourceLog.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenApiAes.h ${CMAKE_CURRENT_LIST_DIR}/OpenApiAes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoSigning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoFileDownload.cpp)
veldmark_setting(launcher_core signedUrlTimeoutMs "15000"
  "Transfer time-out of one request to the signing service, in ms")
# The package manifest, the latency test of the content hosts and the download preparation.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoManifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoLatency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoPreparation.cpp)
list(APPEND LAUNCHER_MODEL_LINK_LIBS fetchcore)
veldmark_setting(launcher_core latencyFallbackPort "443"
  "TCP port whose connect time stands in for the echo where the kernel refuses unprivileged ICMP sockets")
# The update's pak file list, the repair manifest and the local file checks.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoPakManifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoRepair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoFileCheck.cpp)
# The device check before a download, an update or a start, the BIOS check's state and the
# graphics driver tip, with the seams of their advisory windows and the home page's BIOS layer.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AdvisoryDialogFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/BiosLayerPage.h
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoDeviceCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKRequestSourceInfoBiosCheck.cpp)
