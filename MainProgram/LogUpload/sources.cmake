# The player's log upload: the start-up clean-up of the log folders, the collection of the logs
# to send, their zip volumes, and the launch server's token protocol around each volume's upload.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LogUploadManager.h ${CMAKE_CURRENT_LIST_DIR}/LogUploadManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogUploadManagerFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogUploadManagerArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogUploadManagerProtocol.cpp)
list(APPEND LAUNCHER_MODEL_LINK_LIBS Qt6::Concurrent)
