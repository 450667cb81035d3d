# nxcrypto: the request crypto of the protected services - the core on Mbed TLS's PSA Crypto
# interface (C functions), the nxcrypto:: value wrappers and the per-service clients.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoCore.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoSign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoSessionState.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoSessionState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoSessionTable.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoSessionTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EncryptResult.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoConvert.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoConvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Session.h
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoApi.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCrypto.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCrypto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoStoredKey.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoStoredKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoLaunchManager.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoLaunchManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoAccountManager.h
  ${CMAKE_CURRENT_LIST_DIR}/NxCryptoAccountManager.cpp)

# The services' P-256 public keys: Base64 of the SubjectPublicKeyInfo ("MFkw..."), in plain form
# or concealed under the shared AES key pair. No deployment value is known, so they are empty
# and the clients report that they are not configured.
veldmark_setting(groundkit launchServerPubKey ""
  "Public key of the launch server (service \"launch-server\"), plain or concealed")
veldmark_setting(groundkit accountServerPubKey ""
  "Public key of the account service (service \"app\"), plain or concealed")
