# The statistics of a game download run: the session that gathers them from the download engine
# (and stands behind the game model's statistics in builds that keep them), and the uploader that keeps each report on disk and sends it to the statistics service.
list(APPEND LAUNCHER_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsSession.h ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsSessionAdapter.h ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsSessionAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsUploader.h ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsUploader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadStatsUploaderFiles.cpp)
list(APPEND LAUNCHER_MODEL_LINK_LIBS fetchcore Qt6::Concurrent)
veldmark_setting(launcher_core statsUploadBase ""
  "Base address of the download-statistics service (http or https, no trailing /); empty sends no statistics")
veldmark_setting(launcher_core statsUploadApiKey ""
  "Bearer key of the download-statistics service")
