# The channel information store: config.ini [CPS], the hidden hashed backup and the record a
# channel build carries inside its executable.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CpsInfo.h
  ${CMAKE_CURRENT_LIST_DIR}/CpsInfoStore.h ${CMAKE_CURRENT_LIST_DIR}/CpsInfoStore.cpp)
