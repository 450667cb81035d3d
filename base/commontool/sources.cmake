list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.h
  ${CMAKE_CURRENT_LIST_DIR}/CommonSDKTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.h
  ${CMAKE_CURRENT_LIST_DIR}/InfoFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Languages.cpp)
# Process termination and rename-availability checks.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTermination.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenameChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenameAvailability.h ${CMAKE_CURRENT_LIST_DIR}/RenameAvailability.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileRenameAvailabilityChecker.h
  ${CMAKE_CURRENT_LIST_DIR}/FileRenameAvailabilityChecker.cpp)
