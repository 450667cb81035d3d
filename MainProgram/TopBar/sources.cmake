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

# The top bar's neighbours on the home page: the social-media bar with its popup behaviours, and
# the customer-service pages with the device description they report.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/socialmediaprovider.h ${CMAKE_CURRENT_LIST_DIR}/socialmediaprovider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socialbehavior.h ${CMAKE_CURRENT_LIST_DIR}/socialbehavior.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socialmediabutton.h ${CMAKE_CURRENT_LIST_DIR}/socialmediabutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/socialmediabar.h ${CMAKE_CURRENT_LIST_DIR}/socialmediabar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/customerservicesite.h ${CMAKE_CURRENT_LIST_DIR}/customerservicesite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/customerserviceextreporter.h
  ${CMAKE_CURRENT_LIST_DIR}/customerserviceextreporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicedescription.h ${CMAKE_CURRENT_LIST_DIR}/devicedescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/topbarimages.h ${CMAKE_CURRENT_LIST_DIR}/topbarimages.cpp)
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/topbar_images.qrc)
veldmark_setting(launcher_core customerServiceHost ""
  "The customer-service site's host, with a port where needed (its pages are https://<host>/fans/...); empty: customer service is not configured")
veldmark_setting(launcher_core customerServiceSignKey ""
  "The 32 hexadecimal digits that sign the customer-service pages' parameters, shared with that site; empty: customer service is not configured")

# The top bar of the main window: the login button and account menu, the recharge entry, the
# settings, minimise and close buttons.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/topbarwidget.h ${CMAKE_CURRENT_LIST_DIR}/topbarwidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/topbarwidget_login.cpp)

# Repaints the committed top-bar pictures; not part of the normal build.
add_executable(launcher_paint_topbar_icons EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tools/paint_topbar_icons.cpp)
target_link_libraries(launcher_paint_topbar_icons PRIVATE Qt6::Gui)
