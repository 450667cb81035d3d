# The main program's own pictures under ":/images/svgs/" and ":/images/imgs/", compiled into the
# launcher library.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/launcherimages.h ${CMAKE_CURRENT_LIST_DIR}/launcherimages.cpp)
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/launcher_images.qrc)

# Repaints the committed pictures of the main window; not part of the normal build.
add_executable(launcher_paint_window_artwork EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/tools/paint_window_artwork.cpp)
target_link_libraries(launcher_paint_window_artwork PRIVATE Qt6::Gui)
