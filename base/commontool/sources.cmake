list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.h
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ByteCount.h ${CMAKE_CURRENT_LIST_DIR}/ByteCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.h
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Languages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OffThreadWait.h ${CMAKE_CURRENT_LIST_DIR}/OffThreadWait.cpp)
# Process termination and rename-availability checks.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTermination.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenameChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenameAvailability.h ${CMAKE_CURRENT_LIST_DIR}/RenameAvailability.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRenameAvailabilityChecker.h
  ${CMAKE_CURRENT_LIST_DIR}/FileRenameAvailabilityChecker.cpp)

list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServiceTls.h ${CMAKE_CURRENT_LIST_DIR}/ServiceTls.cpp)
# The extra certificate authorities a program ships in its resources.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsCertificates.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKToolsCertificates.cpp)
veldmark_setting(groundkit serviceCaFile ""
  "PEM file of extra certificate authorities trusted for the services (tests use a test CA)")

# Registry keys and identifiers, network and machine information, with the platform readers
# they stand on (the registry key handle and the /proc and /sys root).
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../platform/RegistryKey.h ${CMAKE_CURRENT_LIST_DIR}/../platform/RegistryKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/SysRoot.h ${CMAKE_CURRENT_LIST_DIR}/../platform/SysRoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Identifiers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserIpCache.h ${CMAKE_CURRENT_LIST_DIR}/UserIpCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineFacts.h ${CMAKE_CURRENT_LIST_DIR}/MachineFacts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenFacts.h ${CMAKE_CURRENT_LIST_DIR}/ScreenFacts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineInfo.cpp)
veldmark_setting(groundkit userIpProbeAddress "8.8.8.8"
  "IPv4 address of a public DNS resolver; a UDP socket aimed at its port 53 (nothing is sent) shows which local address carries the default route")

# The suite's version, compiled in from one cache value (the C start stub takes the same value
# through VELDMARK_LAUNCHER_VERSION at configure time).
set(VELDMARK_LAUNCHER_VERSION "1.2.8.2345" CACHE STRING "Version of the launcher suite")
string(REGEX REPLACE "^.*\\." "" VELDMARK_LAUNCHER_BUILD "${VELDMARK_LAUNCHER_VERSION}")
# The newer version that the self-update tests and the demo world offer (tests/nextlauncher).
set(VELDMARK_NEXT_VERSION "1.2.9.1" CACHE STRING "Version of the newer launcher that the self-update tests offer")
configure_file(${CMAKE_SOURCE_DIR}/cmake/LauncherVersion.cpp.in
  ${CMAKE_BINARY_DIR}/generated/version/LauncherVersion.cpp @ONLY)
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LauncherVersion.h
  ${CMAKE_BINARY_DIR}/generated/version/LauncherVersion.cpp)
