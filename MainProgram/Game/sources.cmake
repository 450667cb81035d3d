# The game's state on disk: the states and events, the update context over "game.conf.dat", the
# update state machine that owns it, the game settings and the game's values behind the
# game-state seam.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Model/gameresourcestate.h
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamefolderlayout.h
  ${CMAKE_CURRENT_LIST_DIR}/Model/game_status_context.h
  ${CMAKE_CURRENT_LIST_DIR}/Model/game_status_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/game_status_context_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/updatestatemachine.h ${CMAKE_CURRENT_LIST_DIR}/Model/updatestatemachine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatevalues.h ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatevalues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamesetting.h ${CMAKE_CURRENT_LIST_DIR}/gamesetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamepaksvalidator.h ${CMAKE_CURRENT_LIST_DIR}/gamepaksvalidator.cpp)
# The game model: the download run with its progress and speed, the install after it, the
# uninstall, and the seams it talks through.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel.h ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel_speed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodel_uninstall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamestatusmodellog.h
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamemodelservices.h ${CMAKE_CURRENT_LIST_DIR}/Model/gamemodelservices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamedownloadstats.h
  ${CMAKE_CURRENT_LIST_DIR}/Model/gamedialoghost.h)
# The model's notices as dialogs over a window, and the host over the main window: the views'.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/View/windowdialoghost.h ${CMAKE_CURRENT_LIST_DIR}/View/windowdialoghost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model/launcherdialoghost.h ${CMAKE_CURRENT_LIST_DIR}/Model/launcherdialoghost.cpp)
