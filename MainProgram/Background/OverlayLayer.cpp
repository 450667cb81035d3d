#include "Background/OverlayLayer.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <algorithm>

namespace {

// The image's coverage is kept in squares of this many device pixels: fine enough to leave out
// the open middle of the home page, coarse enough to stay a short list of rectangles.
constexpr int kTile = 32;

// Surfaces the window's backing store composes through OpenGL or a native window of their own;
// a picture painted into the backing store beside them would not be what the screen shows.
bool ownSurface(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_NativeWindow) || widget->inherits("QOpenGLWidget")
        || widget->inherits("QQuickWidget");
}

// The widgets painted after `widget` in its window, lowest first: its later siblings, then
// those of its parent, and so on up to the window.
QList<QWidget *> widgetsAbove(QWidget *widget)
{
    QList<QWidget *> above;
    for (QWidget *level = widget; level && !level->isWindow(); level = level->parentWidget()) {
        const QObjectList &siblings = level->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(level) + 1; i < siblings.size(); ++i) {
            auto *sibling = qobject_cast<QWidget *>(siblings.at(i));
            if (sibling && !sibling->isWindow() && sibling->isVisible())
                above.append(sibling);
        }
    }
    return above;
}

} // namespace

OverlayLayer::OverlayLayer(QWidget *background) : QObject(background), background(background) {}

OverlayLayer::~OverlayLayer()
{
    if (watched)
        watched->removeEventFilter(this);
}

void OverlayLayer::follow(QWidget *window)
{
    if (window == watched)
        return;
    if (watched)
        watched->removeEventFilter(this);
    watched = window;
    watched->installEventFilter(this);
    isStale = true;
}

bool OverlayLayer::eventFilter(QObject *watchedObject, QEvent *event)
{
    if (watchedObject == watched && event->type() == QEvent::UpdateRequest)
        isStale = true;
    return QObject::eventFilter(watchedObject, event);
}

bool OverlayLayer::ensure()
{
    QWidget *window = background->window();
    if (window == background)
        return false;
    follow(window);
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed() || !window->backingStore())
        return false;
    if (isStale) {
        canCompose = composable();
        if (canCompose)
            render();
        isStale = false;
    }
    return canCompose;
}

bool OverlayLayer::composable() const
{
    if (ownSurface(background))
        return false;
    const QList<QWidget *> all = watched->findChildren<QWidget *>();
    for (const QWidget *widget : all) {
        if (!widget->isWindow() && widget->isVisible() && ownSurface(widget))
            return false;
    }
    return true;
}

void OverlayLayer::render()
{
    const qreal ratio = watched->devicePixelRatioF();
    const QSize pixels(qCeil(watched->width() * ratio), qCeil(watched->height() * ratio));
    if (layer.size() != pixels || layer.devicePixelRatio() != ratio) {
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
    }
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        for (QWidget *widget : widgetsAbove(background)) {
            // render() fills a widget's background whenever it is asked to, where the window
            // fills only those that fill their background themselves.
            QWidget::RenderFlags flags = QWidget::DrawChildren;
            if (widget->autoFillBackground())
                flags |= QWidget::DrawWindowBackground;
            widget->render(&painter, widget->mapTo(watched.data(), QPoint(0, 0)), QRegion(), flags);
        }
    }
    coverage = coveredTiles();
}

QRegion OverlayLayer::coveredTiles() const
{
    const qreal ratio = layer.devicePixelRatio();
    QRegion tiles;
    for (int top = 0; top < layer.height(); top += kTile) {
        const int bottom = std::min(top + kTile, layer.height());
        int runStart = -1;
        for (int left = 0; left <= layer.width(); left += kTile) {
            bool painted = false;
            if (left < layer.width()) {
                const int right = std::min(left + kTile, layer.width());
                for (int y = top; y < bottom && !painted; ++y) {
                    const auto *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
                    for (int x = left; x < right; ++x) {
                        if (qAlpha(row[x]) != 0) {
                            painted = true;
                            break;
                        }
                    }
                }
            }
            if (painted && runStart < 0)
                runStart = left;
            if (!painted && runStart >= 0) {
                // In the window's coordinates, rounded outwards.
                const QRectF run(runStart / ratio, top / ratio, (std::min(left, layer.width()) - runStart) / ratio,
                                 (bottom - top) / ratio);
                tiles += run.toAlignedRect();
                runStart = -1;
            }
        }
    }
    return tiles;
}
