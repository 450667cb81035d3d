# dctool: the AES utility. Later parts of this area append their own files to the list.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AesManager.h
  ${CMAKE_CURRENT_LIST_DIR}/AesManager.cpp)

veldmark_setting(groundkit aesOpenApi
  "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh,b3RZaEtmV3pQcXJMbmdBYw=="
  "Shared AES key pair of the suite and its peers: Base64 key, a comma, Base64 IV")

# Event tracking: event objects, the shared cache with its leases, the upload body and outcome.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EventItem.h
  ${CMAKE_CURRENT_LIST_DIR}/EventJson.h ${CMAKE_CURRENT_LIST_DIR}/EventJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCache.h ${CMAKE_CURRENT_LIST_DIR}/EventCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCacheStatements.h ${CMAKE_CURRENT_LIST_DIR}/EventCacheStatements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventCacheCheckpoint.h ${CMAKE_CURRENT_LIST_DIR}/EventCacheCheckpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventUpload.h ${CMAKE_CURRENT_LIST_DIR}/EventUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventUploadOutcome.h ${CMAKE_CURRENT_LIST_DIR}/EventUploadOutcome.cpp)
# The cache steps its statements through SQLite itself, the library Qt's SQLite driver loads.
find_package(SQLite3 REQUIRED)
list(APPEND GROUNDKIT_LINK_LIBS SQLite::SQLite3)
veldmark_setting(groundkit eventUploadKey "Ld3FhQz9Mw6TvBk1Xy8Pna=="
  "Base64 AES-128 key of the event upload body, shared with the event collector")
veldmark_setting(groundkit eventUploadIvLabel ""
  "7-character label whose MD5 is the IV of the event upload body, shared with the collector")
veldmark_setting(groundkit eventCollectorUrl ""
  "Base address (https://host[:port]) of the event collector; \"/collect\" is appended")

# Event tracking: the tracker on its own thread, the manager in front of it and the exit path.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKEventTracker.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKEventTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKEventTrackerManager.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKEventTrackerManager.cpp)
veldmark_setting(groundkit eventFlushIntervalMs "10000" "Milliseconds between two retries of the event cache")
veldmark_setting(groundkit eventNetworkRefreshMs "120000" "Milliseconds between two refreshes of the network facts events carry")
veldmark_setting(groundkit eventExitUploadTimeoutMs "12000" "Time-out of the synchronous event upload at exit, in ms")
veldmark_setting(groundkit eventExitUploadJobMs "15000" "Longest wait for one event upload job at exit, in ms")
veldmark_setting(groundkit eventExitCacheJobMs "3000" "Longest wait for one event cache job at exit, in ms")
veldmark_setting(groundkit eventExitShutdownJobMs "1000" "Longest wait for the event tracker to enter shutdown mode, in ms")
veldmark_setting(groundkit eventExitWindDownMs "5000" "Longest wait for the event tracker and its thread to end at exit, in ms")
