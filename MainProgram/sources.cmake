# Build identity, launch source and launcher folders: every program of the suite reads them.
list(APPEND LAUNCHER_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LauncherConstants.h ${CMAKE_CURRENT_LIST_DIR}/LauncherConstants.cpp)
veldmark_setting(launcher_shared organizationDomain ""
  "The maker's web address, given to QCoreApplication as the organisation domain")
