# The install binding: which folder is the game's install root.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.h ${CMAKE_CURRENT_LIST_DIR}/gameinstallbindingstore.cpp)
