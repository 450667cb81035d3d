# The event reports: one free function per event shape, one file per event name. The sink and
# the "app_lifecycle" reports are in Shared/Report, since the updater sends load steps too.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ReportParams.h
  ${CMAKE_CURRENT_LIST_DIR}/LoginEventReports.h ${CMAKE_CURRENT_LIST_DIR}/LoginEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadEventReports.h ${CMAKE_CURRENT_LIST_DIR}/DownloadEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameInstallEventReports.h ${CMAKE_CURRENT_LIST_DIR}/GameInstallEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateEventReports.h ${CMAKE_CURRENT_LIST_DIR}/UpdateEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallerEventReports.h ${CMAKE_CURRENT_LIST_DIR}/InstallerEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnloadEventReports.h ${CMAKE_CURRENT_LIST_DIR}/UnloadEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SdkServerEventReports.h ${CMAKE_CURRENT_LIST_DIR}/SdkServerEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsEventReports.h ${CMAKE_CURRENT_LIST_DIR}/SettingsEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeEventReports.h ${CMAKE_CURRENT_LIST_DIR}/HomeEventReports.cpp)
