#include "Background/OverlayLayer.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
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

// What the window takes for a widget that covers its rectangle with its own pixels.
bool paintsOpaque(const QWidget *widget)
{
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent))
        return true;
    return widget->autoFillBackground() && widget->palette().brush(widget->backgroundRole()).isOpaque();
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

// The widget's rectangle in the window's coordinates, cut to its ancestors' rectangles.
QRect shownRect(const QWidget *widget, const QWidget *window)
{
    QRect shown = widget->rect().translated(widget->mapTo(window, QPoint(0, 0)));
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= up->rect().translated(up->mapTo(window, QPoint(0, 0)));
    return shown & window->rect();
}

} // namespace

OverlayLayer::OverlayLayer(QWidget *background) : QObject(background), background(background)
{
    // Paint events reach the widgets without passing their window; only the application sees
    // them all.
    qApp->installEventFilter(this);
}

OverlayLayer::~OverlayLayer()
{
    qApp->removeEventFilter(this);
}

void OverlayLayer::follow(QWidget *window)
{
    if (window == watched)
        return;
    watched = window;
    whole = true;
}

bool OverlayLayer::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::Paint && !rendering && watched && object->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(object);
        if (widget->window() == watched) {
            const QPoint offset = widget == watched ? QPoint(0, 0) : widget->mapTo(watched.data(), QPoint(0, 0));
            dirty += static_cast<QPaintEvent *>(event)->region().translated(offset);
        }
    }
    return QObject::eventFilter(object, event);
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
    const qreal ratio = window->devicePixelRatioF();
    const QSize pixels(qCeil(window->width() * ratio), qCeil(window->height() * ratio));
    if (layer.size() != pixels || layer.devicePixelRatio() != ratio) {
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        whole = true;
    }
    if (!whole && dirty.isEmpty())
        return canCompose;
    canCompose = composable();
    if (canCompose) {
        if (whole)
            coverage = QRegion();
        render(whole ? QRegion(window->rect()) : dirty & window->rect());
        opaqueArea = opaqueWidgets();
    }
    whole = !canCompose;
    dirty = QRegion();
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

void OverlayLayer::render(const QRegion &area)
{
    rendering = true;
    {
        QPainter painter(&layer);
        painter.setClipRegion(area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area.boundingRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (QWidget *widget : widgetsAbove(background)) {
            const QPoint offset = widget->mapTo(watched.data(), QPoint(0, 0));
            const QRegion part = area.translated(-offset) & widget->rect();
            if (part.isEmpty())
                continue;
            // render() fills a widget's background whenever it is asked to, where the window
            // fills only those that fill their background themselves. The part's corner is
            // placed at the offset given.
            QWidget::RenderFlags flags = QWidget::DrawChildren;
            if (widget->autoFillBackground())
                flags |= QWidget::DrawWindowBackground;
            widget->render(&painter, offset + part.boundingRect().topLeft(), part, flags);
        }
    }
    rendering = false;
    cover(area.boundingRect());
}

void OverlayLayer::cover(const QRect &area)
{
    // The tiles the area touches, in device pixels, looked at again. At a ratio other than 1
    // tiles do not fall on whole logical pixels: all of the image counts as covered.
    const qreal ratio = layer.devicePixelRatio();
    if (ratio != 1.0) {
        coverage = QRegion(QRect(QPoint(0, 0), (QSizeF(layer.size()) / ratio).toSize()));
        return;
    }
    const QRect pixels = QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect()
                             & layer.rect();
    if (pixels.isEmpty())
        return;
    const int firstColumn = pixels.left() / kTile * kTile;
    const int firstRow = pixels.top() / kTile * kTile;
    const QRect tiles(QPoint(firstColumn, firstRow),
                      QPoint(std::min((pixels.right() / kTile + 1) * kTile, layer.width()) - 1,
                             std::min((pixels.bottom() / kTile + 1) * kTile, layer.height()) - 1));
    const auto logical = [ratio](const QRect &device) {
        return QRectF(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio).toAlignedRect();
    };
    QRegion found;
    for (int top = tiles.top(); top <= tiles.bottom(); top += kTile) {
        const int bottom = std::min(top + kTile, tiles.bottom() + 1);
        for (int left = tiles.left(); left <= tiles.right(); left += kTile) {
            const int right = std::min(left + kTile, tiles.right() + 1);
            bool painted = false;
            for (int y = top; y < bottom && !painted; ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
                painted = std::any_of(row + left, row + right, [](QRgb pixel) { return qAlpha(pixel) != 0; });
            }
            if (painted)
                found += QRect(left, top, right - left, bottom - top);
        }
    }
    coverage -= logical(tiles);
    for (const QRect &rect : found)
        coverage += logical(rect);
}

QRegion OverlayLayer::opaqueWidgets() const
{
    QRegion area;
    for (QWidget *top : widgetsAbove(background)) {
        QList<QWidget *> tree = top->findChildren<QWidget *>();
        tree.prepend(top);
        for (const QWidget *widget : tree) {
            if (!widget->isWindow() && widget->isVisible() && paintsOpaque(widget))
                area += shownRect(widget, watched);
        }
    }
    return area;
}
