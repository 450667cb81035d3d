# Logging: trace ids with the step-log vocabulary.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TraceLogEnum.h ${CMAKE_CURRENT_LIST_DIR}/TraceLogEnum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NxSdkTraceLogManager.h ${CMAKE_CURRENT_LIST_DIR}/NxSdkTraceLogManager.cpp)
