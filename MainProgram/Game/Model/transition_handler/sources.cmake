# The update state machine's rules: the chain's base, the shared tests and effects, and the
# handlers grouped by the state they leave.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/transitionhandler.h ${CMAKE_CURRENT_LIST_DIR}/transitionhandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transitionrules.h ${CMAKE_CURRENT_LIST_DIR}/transitionrules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startuphandlers.h ${CMAKE_CURRENT_LIST_DIR}/startuphandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/getgamehandlers.h ${CMAKE_CURRENT_LIST_DIR}/getgamehandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updategamehandlers.h ${CMAKE_CURRENT_LIST_DIR}/updategamehandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startgamehandlers.h ${CMAKE_CURRENT_LIST_DIR}/startgamehandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/continuehandlers.h ${CMAKE_CURRENT_LIST_DIR}/continuehandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicecheckinghandlers.h ${CMAKE_CURRENT_LIST_DIR}/devicecheckinghandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resourcefetchinghandlers.h ${CMAKE_CURRENT_LIST_DIR}/resourcefetchinghandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloadhandlers.h ${CMAKE_CURRENT_LIST_DIR}/downloadhandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verifinghandlers.h ${CMAKE_CURRENT_LIST_DIR}/verifinghandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runninghandlers.h ${CMAKE_CURRENT_LIST_DIR}/runninghandlers.cpp)
