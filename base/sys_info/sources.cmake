# System information: processor and memory facts, the display adapters. On Linux they come
# from /proc and /sys, read under VELDMARK_SYSROOT so tests can bring fixture trees.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcFacts.h ${CMAKE_CURRENT_LIST_DIR}/ProcFacts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CpuInfo.h ${CMAKE_CURRENT_LIST_DIR}/CpuInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemoryInfo.h ${CMAKE_CURRENT_LIST_DIR}/MemoryInfo.cpp)
