# What the main window hosts and listens to: the interfaces of its views, the factory that
# makes them (inert placeholders until the real views exist), what it reads of the machine,
# logind's power announcements and the battery's state (UPower, else /sys).
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TopBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/ContentPageView.h
  ${CMAKE_CURRENT_LIST_DIR}/BottomBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundMediaControl.h
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundVideoView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowViewFactory.h ${CMAKE_CURRENT_LIST_DIR}/MainWindowViewFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaceholderTopBar.h ${CMAKE_CURRENT_LIST_DIR}/PlaceholderTopBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaceholderVideoView.h ${CMAKE_CURRENT_LIST_DIR}/PlaceholderVideoView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowSystem.h ${CMAKE_CURRENT_LIST_DIR}/MainWindowSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogindPowerWatcher.h ${CMAKE_CURRENT_LIST_DIR}/LogindPowerWatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PowerSupplyStatus.h ${CMAKE_CURRENT_LIST_DIR}/PowerSupplyStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UPowerWatcher.h ${CMAKE_CURRENT_LIST_DIR}/UPowerWatcher.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS Qt6::DBus)
