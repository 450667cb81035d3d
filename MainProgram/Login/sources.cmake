# Login and account: the login database and the key material of its cipher, the identity-token
# client of the login server, the login service with its key-action gate, and the service behind
# the launcher's login seam.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/logindata.h ${CMAKE_CURRENT_LIST_DIR}/loginstate.h
  ${CMAKE_CURRENT_LIST_DIR}/logindbmanager.h ${CMAKE_CURRENT_LIST_DIR}/logindbmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loginrecordstore.h ${CMAKE_CURRENT_LIST_DIR}/loginrecordstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accountdatatuning.h ${CMAKE_CURRENT_LIST_DIR}/accountdatatuning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accountdatamanager.h ${CMAKE_CURRENT_LIST_DIR}/accountdatamanager.cpp)
# The login service shows its logout tip itself: it stays with the views.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kp_login_flow_coordinator.h ${CMAKE_CURRENT_LIST_DIR}/kp_login_flow_coordinator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loginservice.h ${CMAKE_CURRENT_LIST_DIR}/loginservice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loginservicestatesource.h ${CMAKE_CURRENT_LIST_DIR}/loginservicestatesource.cpp)
# The sources of the login service and its gate, for a test that builds an instrumented copy.
set(LAUNCHER_LOGIN_GATE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kp_login_flow_coordinator.cpp ${CMAKE_CURRENT_LIST_DIR}/loginservice.cpp)
list(APPEND LAUNCHER_MODEL_LINK_LIBS Qt6::Sql OpenSSL::Crypto)
veldmark_setting(launcher_core loginKeyEntropy ""
  "Entropy that binds the login database's protected key and IV to this program (a zero byte is appended)")
veldmark_setting(launcher_core loginServerOrigin ""
  "The login server's origin (HTTPS, no path); its identity-token and signing services sit under \"/v3\". Empty: no identity token is requested")
