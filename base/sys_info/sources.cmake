# System information: processor and memory facts, the display adapters. On Linux they come
# from /proc and /sys, read under VELDMARK_SYSROOT so tests can bring fixture trees.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcFacts.h ${CMAKE_CURRENT_LIST_DIR}/ProcFacts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CpuInfo.h ${CMAKE_CURRENT_LIST_DIR}/CpuInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemoryInfo.h ${CMAKE_CURRENT_LIST_DIR}/MemoryInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GpuInfo.h
  ${CMAKE_CURRENT_LIST_DIR}/GpuDriverChecker.h ${CMAKE_CURRENT_LIST_DIR}/GpuDriverChecker.cpp)

# The hardware fingerprint, the device-id state token and the id derived from them.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceFingerprint.h ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceFingerprint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdPayload.h ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdPayload.cpp)
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/InstanceModeDecision.h ${CMAKE_CURRENT_LIST_DIR}/InstanceModeDecision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdFileGuard.h ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdFileGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdFile.h ${CMAKE_CURRENT_LIST_DIR}/UniqueDeviceIdFile.cpp)
veldmark_setting(groundkit deviceIdIntegrityLabel "VeldmarkLauncher.DeviceId.Seal.v1"
  "Label (33 ASCII bytes) hashed with the application id into the device-id file's integrity key")
veldmark_setting(groundkit deviceIdLockWaitMs "10000"
  "Longest wait, in ms, for the device-id lock before the initialisation goes on without it")
