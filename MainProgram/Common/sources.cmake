# The install binding: which folder is the game's install root.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.h ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.cpp)
# The whole-file MD5 and log forms shared by the pak checks, and the full MD5 verifier.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filecheck.h ${CMAKE_CURRENT_LIST_DIR}/filecheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5verifier.h ${CMAKE_CURRENT_LIST_DIR}/md5verifier.cpp)
