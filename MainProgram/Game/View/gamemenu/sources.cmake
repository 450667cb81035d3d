# The game menu's shared look and the device advisories: the hardware, BIOS and GPU-driver
# dialogs and the BIOS overlay of the content page.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamemenustyle.h ${CMAKE_CURRENT_LIST_DIR}/gamemenustyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advisoryparts.h ${CMAKE_CURRENT_LIST_DIR}/advisoryparts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicecheckdialog.h ${CMAKE_CURRENT_LIST_DIR}/devicecheckdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bioscheckdialog.h ${CMAKE_CURRENT_LIST_DIR}/bioscheckdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpudrivertipdialog.h ${CMAKE_CURRENT_LIST_DIR}/gpudrivertipdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bioschecklayer.h ${CMAKE_CURRENT_LIST_DIR}/bioschecklayer.cpp)
# The game menu's dialogs as the game panel reaches them.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamemenudialogs.h ${CMAKE_CURRENT_LIST_DIR}/gamemenudialogs.cpp)
