# Background media: the video decoder that turns a local video file into paced, display-sized
# frames on its own thread. FFmpeg comes from the Debian development packages through pkg-config;
# its libraries are opened at run time (FFmpegLibraries), only its headers are used here.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::VELDMARK_FFMPEG)
  pkg_check_modules(VELDMARK_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL
    libavformat libavcodec libavutil libswscale)
endif()

# The decoder's own files, kept apart so that the sanitizer test programs can build them again
# with their instrumentation.
set(BACKGROUND_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FFmpegVideoDecoder.h ${CMAKE_CURRENT_LIST_DIR}/FFmpegVideoDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FFmpegDecodeJob.h
  ${CMAKE_CURRENT_LIST_DIR}/FFmpegDecodeRun.h ${CMAKE_CURRENT_LIST_DIR}/FFmpegDecodeRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoPlanes.h ${CMAKE_CURRENT_LIST_DIR}/VideoPlanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoPacingClock.h
  ${CMAKE_CURRENT_LIST_DIR}/WallPacingClock.h ${CMAKE_CURRENT_LIST_DIR}/WallPacingClock.cpp)
list(APPEND BACKGROUND_DECODER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FFmpegLibraries.h ${CMAKE_CURRENT_LIST_DIR}/FFmpegLibraries.cpp)
list(APPEND LAUNCHER_CORE_SOURCES ${BACKGROUND_DECODER_SOURCES})
# Only FFmpeg's headers: FFmpegLibraries opens the libraries when the first video plays.
if(NOT TARGET veldmark_ffmpeg_headers)
  add_library(veldmark_ffmpeg_headers INTERFACE)
  target_include_directories(veldmark_ffmpeg_headers INTERFACE
    $<TARGET_PROPERTY:PkgConfig::VELDMARK_FFMPEG,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(veldmark_ffmpeg_headers INTERFACE ${CMAKE_DL_LIBS})
endif()
list(APPEND LAUNCHER_CORE_LINK_LIBS veldmark_ffmpeg_headers)

# The background layer of the main window: the widget that paints the shadow, the rounded area
# and the current picture (through OpenGL, or the raster surface where OpenGL is a software
# rasteriser), and the controller that chooses between the video and a still.
list(APPEND LAUNCHER_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundVideoSurface.h
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundVideoWidget.h ${CMAKE_CURRENT_LIST_DIR}/BackgroundVideoWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoPlanesPainter.h ${CMAKE_CURRENT_LIST_DIR}/VideoPlanesPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RasterVideoWidget.h ${CMAKE_CURRENT_LIST_DIR}/RasterVideoWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverlayLayer.h ${CMAKE_CURRENT_LIST_DIR}/OverlayLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundMediaController.h ${CMAKE_CURRENT_LIST_DIR}/BackgroundMediaController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenGLWarmUp.h ${CMAKE_CURRENT_LIST_DIR}/OpenGLWarmUp.cpp)
list(APPEND LAUNCHER_CORE_LINK_LIBS Qt6::OpenGLWidgets Qt6::Concurrent)
