# dctool: the AES utility. Later parts of this area append their own files to the list.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AesManager.h
  ${CMAKE_CURRENT_LIST_DIR}/AesManager.cpp)

veldmark_setting(groundkit aesOpenApi
  "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh,b3RZaEtmV3pQcXJMbmdBYw=="
  "Shared AES key pair of the suite and its peers: Base64 key, a comma, Base64 IV")
