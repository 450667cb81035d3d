/*
 * Draws a planar picture as one blended quad whose fragment shader does the colour conversion and
 * the clipping. paint() has prepare() build the program and textures on first use, then upload()
 * fills the texture and texture unit of each plane, and the per-frame uniforms are set before the
 * draw. The quad covers the target rectangle, while the rounded clip comes from the separate area
 * rectangle, so the picture may extend past the area and is cut there.
 */
#include "Background/VideoPlanesPainter.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

namespace {

// Positions arrive in framebuffer pixels with y downwards, and OpenGL's clip space has y upwards,
// hence the reversed y term: in a framebuffer 1080 high, y = 0 maps to 1 (the top) and y = 1080 to
// -1. The unscaled position is also passed on, as the fragment shader measures corner distances in
// pixels.
constexpr char kVertexShader[] = R"(
attribute vec2 position;
attribute vec2 picture;
uniform vec2 framebuffer;
uniform vec2 lumaScale;
uniform vec2 chromaScale;
varying vec2 lumaPoint;
varying vec2 chromaPoint;
varying vec2 pixel;
void main()
{
    lumaPoint = picture * lumaScale;
    chromaPoint = picture * chromaScale;
    pixel = position;
    gl_Position = vec4(position.x / framebuffer.x * 2.0 - 1.0, 1.0 - position.y / framebuffer.y * 2.0, 0.0, 1.0);
}
)";

// The conversion of the raster surfaces' converter: BT.601 coefficients; video range stretches
// Y from 16..235, full range narrows the chroma coefficients by 224/255 instead.
constexpr char kFragmentShader[] = R"(
#ifdef GL_ES
// The rounded area's distances are in framebuffer pixels: they need more than medium precision.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
#endif
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform vec4 coefficients;
uniform vec2 lumaRange;
uniform vec4 area;
uniform vec4 radii;
varying vec2 lumaPoint;
varying vec2 chromaPoint;
varying vec2 pixel;
void main()
{
    float y = (texture2D(planeY, lumaPoint).r - lumaRange.x) * lumaRange.y;
    float u = texture2D(planeU, chromaPoint).r - 128.0 / 255.0;
    float v = texture2D(planeV, chromaPoint).r - 128.0 / 255.0;
    vec3 rgb = clamp(vec3(y + coefficients.x * v,
                          y - coefficients.y * u - coefficients.z * v,
                          y + coefficients.w * u), 0.0, 1.0);
    // How much of this pixel lies inside the rounded area: the distance to its edge, with the
    // radius of the corner whose quarter the pixel is in.
    vec2 middle = (area.xy + area.zw) * 0.5;
    float radius = pixel.y < middle.y ? (pixel.x < middle.x ? radii.x : radii.y)
                                      : (pixel.x < middle.x ? radii.w : radii.z);
    vec2 inner = clamp(pixel, area.xy + radius, area.zw - radius);
    float outside = length(pixel - inner) - radius;
    float coverage = clamp(0.5 - outside, 0.0, 1.0);
    gl_FragColor = vec4(rgb * coverage, coverage);
}
)";

// BT.601 as FFmpeg's converter has it by default, in 1/65536.
constexpr double kCrv = 104597 / 65536.0;
constexpr double kCbu = 132201 / 65536.0;
// The two green coefficients are stored as positive numbers because the shader subtracts them.
constexpr double kCgu = 25675 / 65536.0;
constexpr double kCgv = 53279 / 65536.0;

} // namespace

VideoPlanesPainter::VideoPlanesPainter() = default;

VideoPlanesPainter::~VideoPlanesPainter()
{
    // The OpenGL functions are resolved only in prepare(), so nothing may be called through them
    // before it has run. After a failed link the texture names are still 0, which glDeleteTextures
    // ignores.
    if (prepared && QOpenGLContext::currentContext())
        glDeleteTextures(3, textures);
}

bool VideoPlanesPainter::prepare()
{
    if (prepared)
        return usable;
    // Set before the attempt, so a shader that fails to build is not compiled again for every
    // frame; later calls return the remembered result.
    prepared = true;
    initializeOpenGLFunctions();
    program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // Attribute locations take effect only at link time, so they are bound before link(); paint()
    // relies on 0 and 1.
    program->bindAttributeLocation("position", 0);
    program->bindAttributeLocation("picture", 1);
    usable = program->link();
    if (!usable) {
        qWarning().noquote() << "[BackgroundVideoWidget] planes shader not built:" << program->log();
        return false;
    }
    glGenTextures(3, textures);
    for (int index = 0; index < 3; ++index) {
        glBindTexture(GL_TEXTURE_2D, textures[index]);
        // Luma is sampled at its own texel centres when the picture is shown at its size;
        // chroma is taken from the nearest sample, as the raster surfaces' converter does.
        const GLint filter = index == 0 ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A sampler uniform holds a texture unit number and stays with the program, so setting it once
    // is enough. The units match the plane indexes that upload() uses.
    program->bind();
    program->setUniformValue("planeY", 0);
    program->setUniformValue("planeU", 1);
    program->setUniformValue("planeV", 2);
    program->release();
    return true;
}

void VideoPlanesPainter::upload(int index, const VideoPlanes &planes, QSize planeSize)
{
    // Each plane stays bound to the unit of its own index after this returns, which is where the
    // samplers look during the draw.
    glActiveTexture(GL_TEXTURE0 + index);
    glBindTexture(GL_TEXTURE_2D, textures[index]);
    // One channel each, as luminance: the widget's context is a compatibility or ES one.
    // Whole rows as the decoder laid them out (the row padding too): no repacking on the CPU,
    // and OpenGL ES 2 has no row length to skip it with. The shader reads only the picture.
    const QSize stored(planes.stride(index), planeSize.height());
    // Storage is allocated again only when the stride or height changes; frames of a steady layout
    // just overwrite the existing texture.
    if (textureSizes[index] != stored) {
        textureSizes[index] = stored;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, stored.width(), stored.height(), 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, planes.plane(index));
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, stored.width(), stored.height(), GL_LUMINANCE, GL_UNSIGNED_BYTE,
                        planes.plane(index));
    }
}

bool VideoPlanesPainter::paint(const VideoPlanes &planes, QRect target, QRect area,
                               const kite_components::RadiusParams &radii, QSize framebuffer)
{
    // prepare() comes last, so an empty call neither builds the shader nor needs a current
    // context.
    if (planes.isNull() || target.isEmpty() || framebuffer.isEmpty() || !prepare())
        return false;
    const QSize luma = planes.size();
    // Rounded up for odd sizes: a 1919x1079 picture has chroma planes of 960x540.
    const QSize chroma((luma.width() + 1) / 2, (luma.height() + 1) / 2);
    // A stride below the plane's width, including a negative one, cannot serve as the texture
    // width in upload().
    if (planes.stride(0) < luma.width() || planes.stride(1) < chroma.width() || planes.stride(2) < chroma.width())
        return false;

    // The default alignment of 4 would make OpenGL assume padded rows: with a stride of 962 it
    // would step 964 bytes per row and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload(0, planes, luma);
    upload(1, planes, chroma);
    upload(2, planes, chroma);

    program->bind();
    program->setUniformValue("framebuffer", QSizeF(framebuffer));
    // The textures are as wide as the stride, so the horizontal coordinate stops where the picture
    // ends: 1900 pixels in a stride of 1920 give a scale of about 0.99, leaving the padding out.
    program->setUniformValue("lumaScale", QSizeF(double(luma.width()) / planes.stride(0), 1.0));
    program->setUniformValue("chromaScale", QSizeF(double(chroma.width()) / planes.stride(1), 1.0));
    if (planes.fullRange()) {
        program->setUniformValue("lumaRange", QSizeF(0.0, 1.0));
        program->setUniformValue("coefficients", float(kCrv * 224 / 255), float(kCgu * 224 / 255),
                                 float(kCgv * 224 / 255), float(kCbu * 224 / 255));
    } else {
        // Offset and gain for Y: a byte of 16 becomes 0, and 235 becomes (219 / 255) * (255 / 219)
        // = 1.
        program->setUniformValue("lumaRange", QSizeF(16.0 / 255.0, 255.0 / 219.0));
        program->setUniformValue("coefficients", float(kCrv), float(kCgu), float(kCgv), float(kCbu));
    }
    // The far edges are left + width and top + height, because QRect::right() and bottom() lie one
    // pixel short of them.
    program->setUniformValue("area", float(area.left()), float(area.top()), float(area.left() + area.width()),
                             float(area.top() + area.height()));
    program->setUniformValue("radii", float(radii.top_left_), float(radii.top_right_), float(radii.bottom_right_),
                             float(radii.bottom_left_));

    const GLfloat left = target.left();
    const GLfloat top = target.top();
    const GLfloat right = target.left() + target.width();
    const GLfloat bottom = target.top() + target.height();
    // Strip order is top left, top right, bottom left, bottom right; the picture coordinates below
    // must keep the same order.
    const GLfloat positions[] = {left, top, right, top, left, bottom, right, bottom};
    const GLfloat picture[] = {0, 0, 1, 0, 0, 1, 1, 1};
    // With no buffer bound, the attribute pointers refer to the local arrays themselves, which
    // must stay alive until glDrawArrays() has read them.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, picture);
    glViewport(0, 0, framebuffer.width(), framebuffer.height());
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    // Premultiplied over what lies below: the black area, the shadow outside it.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    program->release();
    // Leaves unit 0 active, since upload() last selected unit 2 and other code may bind textures
    // without choosing a unit.
    glActiveTexture(GL_TEXTURE0);
    return true;
}
