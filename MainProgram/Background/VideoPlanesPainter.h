#pragma once

#include "Background/VideoPlanes.h"

#include "RadiusParams.h"

#include <QOpenGLFunctions>
#include <QRect>
#include <QSize>

#include <memory>

class QOpenGLShaderProgram;

// Draws a picture given as its planes into the current OpenGL framebuffer: the planes are
// uploaded as they are and a fragment shader converts them to RGB, with the coefficients and
// the nearest-neighbour chroma of the converter that makes frames for the raster surfaces, so
// both ways show the same colours. The picture is clipped to a rounded area with antialiased
// edges and laid over what the framebuffer holds. Lives in one OpenGL context: made, used and
// destroyed with it current.
class VideoPlanesPainter : protected QOpenGLFunctions
{
public:
    VideoPlanesPainter();
    ~VideoPlanesPainter();
    VideoPlanesPainter(const VideoPlanesPainter &) = delete;
    VideoPlanesPainter &operator=(const VideoPlanesPainter &) = delete;

    // All rectangles in the framebuffer's pixels, y downwards, in a framebuffer of the given
    // size; the radii too. False where the shader cannot be built (nothing is drawn then).
    bool paint(const VideoPlanes &planes, QRect target, QRect area, const kite_components::RadiusParams &radii,
               QSize framebuffer);

private:
    bool prepare();
    void upload(int index, const VideoPlanes &planes, QSize planeSize);

    std::unique_ptr<QOpenGLShaderProgram> program;
    GLuint textures[3] = {0, 0, 0};
    QSize textureSizes[3];
    bool prepared = false;
    bool usable = false;
};
