# Logging: trace ids with the step-log vocabulary.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TraceLogEnum.h ${CMAKE_CURRENT_LIST_DIR}/TraceLogEnum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSdkTraceLogManager.h ${CMAKE_CURRENT_LIST_DIR}/NxSdkTraceLogManager.cpp)

# Logging: the logger front end, the local log worker with its encrypted files and the upload
# log worker with its small files of JSON records.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LogClock.h ${CMAKE_CURRENT_LIST_DIR}/LogClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseLoggerWorker.h ${CMAKE_CURRENT_LIST_DIR}/BaseLoggerWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalLoggerWorker.h ${CMAKE_CURRENT_LIST_DIR}/LocalLoggerWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadLoggerWorker.h ${CMAKE_CURRENT_LIST_DIR}/UploadLoggerWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogLineFormatter.h ${CMAKE_CURRENT_LIST_DIR}/LogLineFormatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Logger.h ${CMAKE_CURRENT_LIST_DIR}/Logger.cpp)
# The programs' log set-up, their logs root and their crash-dump folders below it.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProgramLogSetup.h ${CMAKE_CURRENT_LIST_DIR}/ProgramLogSetup.cpp)
veldmark_setting(groundkit local_log_key "6B0E4D93A7F125C8E3609DB4AF17285C"
  "AES-128 key of the encrypted local log files, 32 hex digits; shared with every reader")
veldmark_setting(groundkit local_log_iv "D34F0B6E82A9C157F6E03BD9A24C7E15"
  "Initial AES-128-CTR counter block of every local log record, 32 hex digits")

# Log lines name the source file, line and function of each message; Qt records them in
# release builds only with this definition, so every user of groundkit gets it.
add_library(groundkit_log_context INTERFACE)
target_compile_definitions(groundkit_log_context INTERFACE QT_MESSAGELOGCONTEXT)
list(APPEND GROUNDKIT_LINK_LIBS groundkit_log_context)

# Logging: upload of the closed upload-log files and the crash dumps to the log service.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKLogReport.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKLogReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSDKLogReportManager.h ${CMAKE_CURRENT_LIST_DIR}/NxSDKLogReportManager.cpp)
veldmark_setting(groundkit logServiceHost ""
  "Host (and :port) of the log service that takes log files and crash dumps over HTTPS; empty: nothing is uploaded")
veldmark_setting(groundkit logServiceKey "Tq7XvPz3Lm9RwYc2Hk5NbJd8Gf4Sa6Ue1Io0Ep9WrVx="
  "AES-256 key of the log service's encrypted parts, Base64 of 32 bytes; shared with the service")
veldmark_setting(groundkit logServiceIv "Hs8KdLq2Vz7NcXw4Pt1Rjg=="
  "AES-CBC IV of the log service's encrypted parts, Base64 of 16 bytes; shared with the service")
