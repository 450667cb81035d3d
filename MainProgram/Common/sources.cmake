# The install binding: which folder is the game's install root.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.h ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.cpp)
# The drive and folder search for copies of the game client, and the candidates made of them.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filesearcher.h ${CMAKE_CURRENT_LIST_DIR}/filesearcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filesearcher_drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamelocateutils.h ${CMAKE_CURRENT_LIST_DIR}/gamelocateutils.cpp)
