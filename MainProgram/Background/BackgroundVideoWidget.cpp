/*
 * Paints a picture, letterboxed on black with rounded corners and a shadow around it, into an
 * OpenGL widget. onFrame and onPlanes store the newest picture and ask for a repaint; paintGL then
 * lays down a cached backdrop and puts the picture over it, through a shader when it came as
 * planes and that works, otherwise as a converted image. The static helpers do the geometry and
 * paint the same look with any QPainter. The widget also watches its top-level window, where
 * forced resizing is switched on, and can tell whether OpenGL is present and merely software.
 */
#include "BackgroundVideoWidget.h"

#include "Background/VideoPlanesPainter.h"

#include "KiteDrawing.h"

#include <QDir>
#include <QEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <algorithm>
#include <atomic>

namespace {

// Recreating the framebuffer on every window update is a Windows remedy for a background that
// stopped following the window's repaints. On X11 it does harm: the frames stay in the new
// framebuffer and the screen shows black, with or without a compositing manager.
#ifdef Q_OS_WIN
std::atomic<bool> g_forcedResize{true};
#else
std::atomic<bool> g_forcedResize{false};
#endif

// The picture fitted into the area, keeping its aspect, centred.
QRect fittedTarget(const QRect &area, const QSize &picture)
{
    // Smaller pictures are enlarged too. A 1920x1080 picture in the area (8,8) 784x584 becomes
    // 784x441 and starts at y = 8 + 143 / 2 = 79.
    const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - fitted.width()) / 2,
                 area.top() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

QPainterPath roundedArea(const QRect &area, const kite_components::RadiusParams &r)
{
    return kite_components::GetRoundedRectPath(
        QRectF(area), kite_components::BorderRadiusParams{r.top_left_, r.top_right_, r.bottom_right_, r.bottom_left_});
}

// The side of the corner squares that hold all of the rounding, with a pixel for the edge's
// antialiasing.
int cornerSide(const kite_components::RadiusParams &r)
{
    const int largest = std::max({r.top_left_, r.top_right_, r.bottom_right_, r.bottom_left_});
    return largest > 0 ? largest + 1 : 0;
}

} // namespace

BackgroundVideoWidget::BackgroundVideoWidget(QWidget *parent)
    : QOpenGLWidget(parent), shadowParams(defaultShadow())
{
    setObjectName(QStringLiteral("BackgroundVideoWidget"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    // The shadow is translucent and the outermost pixels are transparent, so the framebuffer needs
    // an alpha channel. The format has to be set before the widget is first shown.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
}

BackgroundVideoWidget::~BackgroundVideoWidget()
{
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    // Must happen here, because the base class destructor takes the context away.
    releasePlanesPainter();
}

// Runs again for every new context, so each one gets its own connection.
void BackgroundVideoWidget::initializeGL()
{
    // The context goes when the widget moves to another window too; its textures with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &BackgroundVideoWidget::releasePlanesPainter,
            Qt::UniqueConnection);
}

// GL objects can only be deleted with their context current, hence makeCurrent before the reset. A
// second call finds no painter and does nothing; the next paintPlanes builds a new one.
void BackgroundVideoWidget::releasePlanesPainter()
{
    if (!planesPainter)
        return;
    makeCurrent();
    planesPainter.reset();
    doneCurrent();
}

kite_components::ShadowParams BackgroundVideoWidget::defaultShadow()
{
    kite_components::ShadowParams params;
    params.shadow_widths_ = QMargins(8, 8, 8, 8);
    params.max_opacity_ = 0.5;
    params.alpha_list_ = {0.5, 0.4, 0.31, 0.23, 0.16, 0.1, 0.06, 0.03, 0};
    params.radius_ = kite_components::RadiusParams(10);
    params.color_params_ = QStringLiteral("#000000");
    return params;
}

namespace {

struct OpenGLFacts
{
    bool available = false;
    bool software = false;
};

// Mesa's software rasterisers name themselves in the renderer string.
bool softwareRenderer(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast")
        || name.contains("software rasterizer");
}

// The probe runs once, on the first call, and its answer holds for the life of the process. If no
// context can be created or made current, both facts stay false.
const OpenGLFacts &openGLFacts()
{
    static const OpenGLFacts facts = [] {
        OpenGLFacts found;
        QOpenGLContext context;
        if (!context.create())
            return found;
        QOffscreenSurface surface;
        surface.create();
        found.available = surface.isValid() && context.makeCurrent(&surface);
        if (found.available) {
            const auto *renderer = context.functions()->glGetString(GL_RENDERER);
            found.software = renderer && softwareRenderer(reinterpret_cast<const char *>(renderer));
            context.doneCurrent();
        }
        return found;
    }();
    return facts;
}

} // namespace

bool BackgroundVideoWidget::openGLAvailable()
{
    return openGLFacts().available;
}

// False also when there is no OpenGL at all, so it means little without openGLAvailable.
bool BackgroundVideoWidget::softwareOpenGL()
{
    return openGLFacts().software;
}

// Answers from the environment and the device nodes without creating a context. A value of "1"
// gives true at once; unset, "0" or "false" leaves it to the node check. QDir::System is needed
// there because device nodes are not regular files, and a missing directory counts as no node.
bool BackgroundVideoWidget::softwareOpenGLOnly()
{
#ifdef Q_OS_LINUX
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE").toLower();
    if (!forced.isEmpty() && forced != "0" && forced != "false")
        return true;
    // Mesa renders on a device through its render node; without one it can only rasterise.
    return QDir(QStringLiteral("/dev/dri"))
        .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)
        .isEmpty();
#else
    return false;
#endif
}

// Applies to every widget of this class in the process, from the next update request on.
void BackgroundVideoWidget::setForcedResizeEnabled(bool enabled)
{
    g_forcedResize = enabled;
}

void BackgroundVideoWidget::onFrame(QImage image)
{
    frame = std::move(image);
    // At most one of frame and planes is set. Painting prefers the planes, so old ones left here
    // would hide the new frame.
    planes = VideoPlanes();
    update();
}

void BackgroundVideoWidget::onPlanes(VideoPlanes picture)
{
    planes = std::move(picture);
    frame = QImage();
    update();
}

// Planes are converted anew on each call, so this is not free.
QImage BackgroundVideoWidget::currentFrame() const
{
    return planes.isNull() ? frame : planes.toImage();
}

// With margins of 8, a size of 800x600 gives (8,8) 784x584. A size of 10x10 gives a width of -6,
// an invalid rectangle, which the painting code checks for.
QRect BackgroundVideoWidget::availableRectFor(QSize size, const kite_components::ShadowParams &shadow)
{
    const QMargins &w = shadow.shadow_widths_;
    return QRect(QPoint(0, 0), size).adjusted(w.left(), w.top(), -w.right(), -w.bottom());
}

QRect BackgroundVideoWidget::availableRect() const
{
    return availableRectFor(size(), shadowParams);
}

void BackgroundVideoWidget::setShadowStyle(const kite_components::ShadowParams &params)
{
    shadowParams.shadow_widths_ = params.shadow_widths_;
    shadowParams.max_opacity_ = params.max_opacity_;
    shadowParams.alpha_list_ = params.alpha_list_;
    shadowParams.radius_ = params.radius_;
    shadowParams.color_params_ = params.color_params_;
    // chromeImage only compares size and pixel ratio, so it would not notice a new style by
    // itself.
    chrome = QImage();
    emitAvailableArea();
    update();
}

void BackgroundVideoWidget::emitAvailableArea()
{
    emit AvailableAreaChanged(availableRect().size());
}

void BackgroundVideoWidget::resizeEvent(QResizeEvent *event)
{
    QOpenGLWidget::resizeEvent(event);
    emitAvailableArea();
}

// The top-level window can change when the widget is reparented, so the filter is moved on each
// show if needed.
void BackgroundVideoWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *top = window();
    if (top == this || top == watchedWindow)
        return;
    if (watchedWindow)
        watchedWindow->removeEventFilter(this);
    watchedWindow = top;
    watchedWindow->installEventFilter(this);
}

bool BackgroundVideoWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedWindow && event->type() == QEvent::UpdateRequest && !inForcedResize
        && !size().isEmpty() && g_forcedResize) {
        // Recreating the framebuffer at the same size makes the base class repaint it, so the
        // background keeps up with the window's own repaints.
        inForcedResize = true;
        // The base class handler is called directly, not this class's override, so
        // AvailableAreaChanged is not emitted for an unchanged size. The flag keeps an update
        // request raised meanwhile from starting another round.
        QResizeEvent same(size(), size());
        QOpenGLWidget::resizeEvent(&same);
        inForcedResize = false;
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

void BackgroundVideoWidget::paintGL()
{
    QPainter painter(this);
    // Source mode replaces pixels, alpha included. It stays on for the corner patches below, which
    // must overwrite the picture's square corners; blended, those would show through the
    // translucent shadow.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // This call also brings the chrome member up to date, which the corner patches further down
    // read directly.
    painter.drawImage(QPoint(0, 0), chromeImage());
    const QRect area = availableRect();
    if (!area.isValid() || (!planes.isNull() && paintPlanes(painter, area)))
        return;
    // Planes the shader could not draw (it did not build here) are converted as for the
    // raster widget instead of leaving the area black.
    const QImage picture = planes.isNull() ? frame : planes.toImage();
    if (picture.isNull())
        return;
    const QRect target = frameTarget(area, picture.size());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
    // The rounding: each corner square again, the chrome with the picture clipped into it.
    for (const QRect &square : cornerSquares(area, shadowParams.radius_)) {
        // A letterboxed picture may not reach the corners, and the chrome is already right there:
        // a target starting at y = 79 misses squares that end at y = 18.
        if (square.intersects(target))
            painter.drawImage(square.topLeft(),
                              cornerPatch(chrome, square, area, shadowParams.radius_, picture, target));
    }
}

// Returns false when the shader could not draw, and paintGL then falls back to a converted image.
// The shader works in device pixels: at a ratio of 1.5 the area (8,8) 784x584 becomes (12,12)
// 1176x876 and a radius of 10 becomes 15.
bool BackgroundVideoWidget::paintPlanes(QPainter &painter, QRect area)
{
    const qreal ratio = devicePixelRatioF();
    const auto pixels = [ratio](QRect rect) {
        return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
    };
    const kite_components::RadiusParams &radius = shadowParams.radius_;
    const kite_components::RadiusParams radii(qRound(radius.top_left_ * ratio), qRound(radius.top_right_ * ratio),
                                              qRound(radius.bottom_right_ * ratio),
                                              qRound(radius.bottom_left_ * ratio));
    if (!planesPainter)
        planesPainter = std::make_unique<VideoPlanesPainter>();
    // Raw GL calls are only allowed between beginNativePainting and endNativePainting, which keep
    // QPainter's own GL state intact.
    painter.beginNativePainting();
    const bool painted = planesPainter->paint(planes, pixels(frameTarget(area, planes.size())), pixels(area), radii,
                                              (QSizeF(size()) * ratio).toSize());
    painter.endNativePainting();
    return painted;
}

const QImage &BackgroundVideoWidget::chromeImage()
{
    const qreal ratio = devicePixelRatioF();
    if (chrome.isNull() || chromeSize != size() || chrome.devicePixelRatio() != ratio) {
        chromeSize = size();
        // Allocated in device pixels, 1200x900 for 800x600 at 1.5. The ratio is set before the
        // painter opens, so that drawing uses widget coordinates.
        chrome = QImage(chromeSize * ratio, QImage::Format_ARGB32_Premultiplied);
        chrome.setDevicePixelRatio(ratio);
        chrome.fill(Qt::transparent);
        QPainter painter(&chrome);
        // The null image makes paintFrame return early, so only the shadow and the black area are
        // cached.
        paintBackground(painter, chromeSize, QImage(), shadowParams);
    }
    return chrome;
}

QRect BackgroundVideoWidget::frameTarget(QRect area, QSize picture)
{
    return fittedTarget(area, picture);
}

QList<QRect> BackgroundVideoWidget::cornerSquares(QRect area, const kite_components::RadiusParams &radius)
{
    // One more than the largest radius, or 0 for square corners, which need no patches.
    // QRect::right() is the last column inside, hence the + 1 below: with right() = 791 and a side
    // of 11, the right squares start at x = 781.
    const int side = cornerSide(radius);
    if (side <= 0)
        return {};
    return {
        QRect(area.topLeft(), QSize(side, side)),
        QRect(QPoint(area.right() - side + 1, area.top()), QSize(side, side)),
        QRect(QPoint(area.left(), area.bottom() - side + 1), QSize(side, side)),
        QRect(QPoint(area.right() - side + 1, area.bottom() - side + 1), QSize(side, side)),
    };
}

QImage BackgroundVideoWidget::cornerPatch(const QImage &backdrop, QRect square, QRect area,
                                          const kite_components::RadiusParams &radius, const QImage &frame,
                                          QRect target)
{
    const qreal ratio = backdrop.devicePixelRatio();
    QImage patch = backdrop.copy(QRect(square.topLeft() * ratio, square.size() * ratio));
    patch.setDevicePixelRatio(ratio);
    QPainter painter(&patch);
    // Lets area and target stay in widget coordinates: the point at the square's top left lands on
    // the patch's (0,0). The antialiased clip then blends the picture's edge into the copied
    // backdrop.
    painter.translate(-square.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(roundedArea(area, radius));
    painter.drawImage(target, frame);
    return patch;
}

void BackgroundVideoWidget::paintBackground(QPainter &painter, QSize size, const QImage &frame,
                                            kite_components::ShadowParams &shadow)
{
    paintBackdrop(painter, size, shadow);
    paintFrame(painter, size, frame, shadow);
}

void BackgroundVideoWidget::paintBackdrop(QPainter &painter, QSize size,
                                          kite_components::ShadowParams &shadow)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Blending a transparent colour would change nothing, so the clearing needs Source mode; the
    // shadow and the black fill are blended after it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QRect area = availableRectFor(size, shadow);
    if (!area.isValid())
        return;
    if (!shadow.shadow_widths_.isNull())
        kite_components::DrawShadow(painter, area, shadow);

    // The black shows as bars wherever the picture leaves the area uncovered. Saving and restoring
    // keeps the clip from affecting later drawing.
    painter.save();
    painter.setClipPath(roundedArea(area, shadow.radius_), Qt::ReplaceClip);
    painter.fillRect(area, Qt::black);
    painter.restore();
}

// Expects the backdrop to be painted already. A null frame leaves it as it is, and the clip rounds
// the picture directly, without corner patches.
void BackgroundVideoWidget::paintFrame(QPainter &painter, QSize size, const QImage &frame,
                                       const kite_components::ShadowParams &shadow)
{
    const QRect area = availableRectFor(size, shadow);
    if (!area.isValid() || frame.isNull())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.save();
    painter.setClipPath(roundedArea(area, shadow.radius_), Qt::ReplaceClip);
    painter.drawImage(fittedTarget(area, frame.size()), frame);
    painter.restore();
}
