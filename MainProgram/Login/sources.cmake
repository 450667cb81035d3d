# Login and account: the login database and the key material of its cipher.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/logindata.h
  ${CMAKE_CURRENT_LIST_DIR}/logindbmanager.h ${CMAKE_CURRENT_LIST_DIR}/logindbmanager.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS Qt6::Sql OpenSSL::Crypto)
veldmark_setting(launcher_core loginKeyEntropy ""
  "Entropy that binds the login database's protected key and IV to this program (a zero byte is appended)")
