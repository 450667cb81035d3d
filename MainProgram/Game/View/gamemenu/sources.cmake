# The game menu's shared look and the device advisories: the hardware, BIOS and GPU-driver
# dialogs and the BIOS overlay of the content page.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamemenustyle.h ${CMAKE_CURRENT_LIST_DIR}/gamemenustyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advisoryparts.h ${CMAKE_CURRENT_LIST_DIR}/advisoryparts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicecheckdialog.h ${CMAKE_CURRENT_LIST_DIR}/devicecheckdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bioscheckdialog.h ${CMAKE_CURRENT_LIST_DIR}/bioscheckdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpudrivertipdialog.h ${CMAKE_CURRENT_LIST_DIR}/gpudrivertipdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bioschecklayer.h ${CMAKE_CURRENT_LIST_DIR}/bioschecklayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standardadvisorydialogs.cpp)
# The game menu's dialogs as the game panel reaches them.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamemenudialogs.h ${CMAKE_CURRENT_LIST_DIR}/gamemenudialogs.cpp)
# The game settings window and the game menu the launcher registers.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamesettingdialog.h ${CMAKE_CURRENT_LIST_DIR}/gamesettingdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamesettingdialog_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamesettingdialog_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamesettingdialog_repair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launchergamemenu.h ${CMAKE_CURRENT_LIST_DIR}/launchergamemenu.cpp)
# The settings window's maintenance: cache clearing, the game client check, the uninstall
# confirmation.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamecachecleaner.h ${CMAKE_CURRENT_LIST_DIR}/gamecachecleaner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gameclientprocess.h ${CMAKE_CURRENT_LIST_DIR}/gameclientprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uninstallconfirmwindow.h ${CMAKE_CURRENT_LIST_DIR}/uninstallconfirmwindow.cpp)
# The locate dialog: the search for an existing installation, its list and the binding.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gamelocatelistitemdelegate.h ${CMAKE_CURRENT_LIST_DIR}/gamelocatelistitemdelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locategamedialog.h ${CMAKE_CURRENT_LIST_DIR}/locategamedialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locategamedialog_search.cpp)
# The launch-server client's notices over a window.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/windowrequestsourcenotices.h ${CMAKE_CURRENT_LIST_DIR}/windowrequestsourcenotices.cpp)
