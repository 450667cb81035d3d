# Shared widgets of the main window: the frosted backdrop panel, the close-choice dialog and the
# top bar's popup card.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/backdropblurframe.h ${CMAKE_CURRENT_LIST_DIR}/backdropblurframe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/configclosedialog.h ${CMAKE_CURRENT_LIST_DIR}/configclosedialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nxsdktopbar_popuptipwidget.h
  ${CMAKE_CURRENT_LIST_DIR}/nxsdktopbar_popuptipwidget.cpp)
# The one road from the launcher to the desktop: web links and local folders.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/externallink.h ${CMAKE_CURRENT_LIST_DIR}/externallink.cpp)
# The home page's text tabs and banner carousel, and the bottom strip under it.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/switchwidget.h ${CMAKE_CURRENT_LIST_DIR}/switchwidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagecarouselwidget.h ${CMAKE_CURRENT_LIST_DIR}/imagecarouselwidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamebottombarwidget.h ${CMAKE_CURRENT_LIST_DIR}/gamebottombarwidget.cpp)
