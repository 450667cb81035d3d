# 7-Zip extraction: the extractor, its thread, and the reading of 7-Zip's console output.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SevenZipProgress.h ${CMAKE_CURRENT_LIST_DIR}/SevenZipProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SevenZipExtractor.h ${CMAKE_CURRENT_LIST_DIR}/SevenZipExtractor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtractorRunner.h ${CMAKE_CURRENT_LIST_DIR}/ExtractorRunner.cpp)
veldmark_setting(groundkit sevenzip_program ""
  "The 7-Zip console program used for listings and extractions; empty: the 7zz beside the running program, else the 7zz on the search path")
