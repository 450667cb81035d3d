# The top bar's settings dialog with its pages, and the neighbours it acts on.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settingdialog.h ${CMAKE_CURRENT_LIST_DIR}/settingdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingdialog_general.cpp ${CMAKE_CURRENT_LIST_DIR}/settingdialog_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingdialog_about.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingdialogservices.h ${CMAKE_CURRENT_LIST_DIR}/settingdialogservices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settinglogupload.h ${CMAKE_CURRENT_LIST_DIR}/settinglogupload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingupdatecheck.h ${CMAKE_CURRENT_LIST_DIR}/settingupdatecheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingspeedlimit.h ${CMAKE_CURRENT_LIST_DIR}/settingspeedlimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingdevicefacts.h ${CMAKE_CURRENT_LIST_DIR}/settingdevicefacts.cpp)
# The dialog's own pictures under ":/images/".
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/settingdialog_images.qrc)
