# The repair dialog: its pages, the repair attempt behind them (manifest, pak validation,
# repair downloads) and the customer-service link of its unknown error page.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/customerservicequery.h ${CMAKE_CURRENT_LIST_DIR}/customerservicequery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog.h ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog_close.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog_paks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gamerepairedialog_service.cpp)
list(APPEND LAUNCHER_CORE_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/repair_images.qrc)
# The customer-service settings are declared with the top bar's customer-service site.
