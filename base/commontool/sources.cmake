list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.h
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.h
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Languages.cpp)

# Registry keys and identifiers, network and machine information, with the platform readers
# they stand on (the registry key handle and the /proc and /sys root).
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../platform/RegistryKey.h ${CMAKE_CURRENT_LIST_DIR}/../platform/RegistryKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/SysRoot.h ${CMAKE_CURRENT_LIST_DIR}/../platform/SysRoot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Identifiers.cpp)
