# The install binding: which folder is the game's install root.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.h ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.cpp)
# The drive and folder search for copies of the game client, and the candidates made of them.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filesearcher.h ${CMAKE_CURRENT_LIST_DIR}/filesearcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filesearcher_drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamelocateutils.h ${CMAKE_CURRENT_LIST_DIR}/gamelocateutils.cpp)
# The whole-file MD5 and log forms shared by the pak checks, and the full MD5 verifier.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filecheck.h ${CMAKE_CURRENT_LIST_DIR}/filecheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5verifier.h ${CMAKE_CURRENT_LIST_DIR}/md5verifier.cpp)
# Callbacks that do nothing once their owner is gone, run in place or posted to the owner's thread.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WeakCallSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/WeakLifetimeRecord.h ${CMAKE_CURRENT_LIST_DIR}/WeakLifetimeRecord.cpp)
