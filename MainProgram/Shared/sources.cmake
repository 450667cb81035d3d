# launcher_shared: the sources of the main program that the installer, the uninstaller and the
# updater carry as well. This folder is the library's only include directory, so another program
# reaches no other header of the launcher; the sub-folders keep the launcher's own include paths
# ("NetWork/curldownloadtask.h").

# Build identity, launch source and launcher folders: every program of the suite reads them.
list(APPEND LAUNCHER_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LauncherConstants.h ${CMAKE_CURRENT_LIST_DIR}/LauncherConstants.cpp)
veldmark_setting(launcher_shared organizationDomain ""
  "The maker's web address, given to QCoreApplication as the organisation domain")

# One small file over libcurl. The whole task is here: the self-updater derives its own task
# from it and changes only the report. Only curl's headers: the launcher reaches libcurl through
# fetchcore, which opens it on the first transfer; the other programs link it themselves.
list(APPEND LAUNCHER_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NetWork/curltasktuning.h
  ${CMAKE_CURRENT_LIST_DIR}/NetWork/curldownloadtask.h ${CMAKE_CURRENT_LIST_DIR}/NetWork/curldownloadtask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetWork/curldownloadtask_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetWork/curldownloadtask_transfer.cpp)
list(APPEND LAUNCHER_SHARED_LINK_LIBS curl_headers)
veldmark_setting(launcher_shared contentCaFile ""
  "PEM file of extra certificate authorities trusted for content hosts, in addition to the system bundle (tests and the demo use a test CA)")

# The event-report sink and the "app_lifecycle" reports: the updater sends load steps too.
list(APPEND LAUNCHER_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Report/EventReportSink.h ${CMAKE_CURRENT_LIST_DIR}/Report/EventReportSink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Report/AppLifecycleReports.h ${CMAKE_CURRENT_LIST_DIR}/Report/AppLifecycleReports.cpp)

# The machine's facts and the start of other programs.
list(APPEND LAUNCHER_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsSystem.h
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsBios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsMachine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsDisk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsSerials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKTools/NxSDKToolsProcess.cpp)
