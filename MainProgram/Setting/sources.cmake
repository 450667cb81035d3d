# The launcher's settings store over "app.conf.dat" and the uninstall entry.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKSetting.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKSetting.cpp)
# The settings' font families, which the style manager gives.
list(APPEND LAUNCHER_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/NxSDKSettingFonts.cpp)
# The launcher's change-log dialog and its pictures.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/updatelogdialog.h ${CMAKE_CURRENT_LIST_DIR}/updatelogdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updatelogdialog_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updatelogservices.h ${CMAKE_CURRENT_LIST_DIR}/updatelogservices.cpp)
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/updatelog_images.qrc)
veldmark_setting(launcher_core legalPagesBaseUrl ""
  "Base address of the legal pages (terms of service, privacy policy); empty opens none")
