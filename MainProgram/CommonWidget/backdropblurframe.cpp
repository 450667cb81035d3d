/*
 * Paints a panel whose backing is a blurred crop of the window's background picture. Moves,
 * resizes, shows, a new radius and refreshBackdrop() just set m_dirty; the next paintEvent then
 * lets rebuildBackdrop scale the picture, cut out the panel's part and blur it into
 * m_cachedBackdrop. On top of that comes either the overlay gradient or the base frame's own
 * painting. The blur itself is static and independent of the widget: blurImage pads the image and
 * runs boxBlurPass in alternating directions.
 */
#include "backdropblurframe.h"

#include "KiteBorderFrame.h"
#include "KiteDrawing.h"
#include "KiteShadowFrame.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>
#include <vector>

using kite_components::BorderRadiusParams;
using kite_components::KiteFrame;
using kite_components::KiteShadowFrame;

namespace {

// Running sums of the four channels of the pixels inside the box window.
struct ChannelSums
{
    // Unsigned 32-bit sums hold 255 times the window width with ample room. Callers add the
    // entering pixel before removing the leaving one, so a sum does not drop below zero on the
    // way.
    quint32 alpha = 0;
    quint32 red = 0;
    quint32 green = 0;
    quint32 blue = 0;

    void add(QRgb pixel)
    {
        alpha += quint32(qAlpha(pixel));
        red += quint32(qRed(pixel));
        green += quint32(qGreen(pixel));
        blue += quint32(qBlue(pixel));
    }
    void remove(QRgb pixel)
    {
        alpha -= quint32(qAlpha(pixel));
        red -= quint32(qRed(pixel));
        green -= quint32(qGreen(pixel));
        blue -= quint32(qBlue(pixel));
    }
    QRgb average(quint32 window) const
    {
        return qRgba(int(red / window), int(green / window), int(blue / window),
                     int(alpha / window));
    }
};

// Repeats the edge pixel for positions outside the image: with length 4, index -2 becomes 0 and 5
// becomes 3. The length must be at least 1, as std::clamp needs ordered bounds.
int clampIndex(int index, int length)
{
    return std::clamp(index, 0, length - 1);
}

const QRgb *rowOf(const QImage &image, int y)
{
    return reinterpret_cast<const QRgb *>(image.constScanLine(y));
}

// scanLine detaches an image that shares its pixels, so writing through this row leaves other
// copies alone; the const overload reads without detaching.
QRgb *rowOf(QImage &image, int y)
{
    return reinterpret_cast<QRgb *>(image.scanLine(y));
}

// Sliding the window costs one addition and one removal per pixel, whatever the radius. For a
// channel holding 10, 20, 30, 40 and radius 1, the first sum is 10+10+20 = 40, giving 13; the next
// ones are 60, 90 and 110, giving 20, 30 and 36.
void horizontalPass(const QImage &source, QImage &target, int radius)
{
    const int width = source.width();
    const quint32 window = quint32(2 * radius + 1);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *in = rowOf(source, y);
        QRgb *out = rowOf(target, y);
        ChannelSums sums;
        for (int k = -radius; k <= radius; ++k)
            sums.add(in[clampIndex(k, width)]);
        out[0] = sums.average(window);
        for (int x = 1; x < width; ++x) {
            sums.add(in[clampIndex(x + radius, width)]);
            sums.remove(in[clampIndex(x - radius - 1, width)]);
            out[x] = sums.average(window);
        }
    }
}

// Column by column in effect, but walking whole rows, with one running sum per column, so the
// memory is read in order.
void verticalPass(const QImage &source, QImage &target, int radius)
{
    const int width = source.width();
    const int height = source.height();
    const quint32 window = quint32(2 * radius + 1);
    std::vector<ChannelSums> sums(static_cast<size_t>(width));
    // Fills the window for row 0; rows above the image count as row 0 again, so with radius 1 that
    // row is added twice.
    for (int k = -radius; k <= radius; ++k) {
        const QRgb *in = rowOf(source, clampIndex(k, height));
        for (int x = 0; x < width; ++x)
            sums[size_t(x)].add(in[x]);
    }
    QRgb *first = rowOf(target, 0);
    for (int x = 0; x < width; ++x)
        first[x] = sums[size_t(x)].average(window);
    for (int y = 1; y < height; ++y) {
        const QRgb *entering = rowOf(source, clampIndex(y + radius, height));
        const QRgb *leaving = rowOf(source, clampIndex(y - radius - 1, height));
        QRgb *out = rowOf(target, y);
        for (int x = 0; x < width; ++x) {
            ChannelSums &column = sums[size_t(x)];
            column.add(entering[x]);
            column.remove(leaving[x]);
            out[x] = column.average(window);
        }
    }
}

} // namespace

BackdropBlurFrame::BackdropBlurFrame(QWidget *parent) : KiteFrame(parent) {}

BackdropBlurFrame::~BackdropBlurFrame() = default;

void BackdropBlurFrame::setBlurRadius(int radius)
{
    if (radius == m_blurRadius)
        return;
    m_blurRadius = radius;
    m_dirty = true;
    update();
}

void BackdropBlurFrame::refreshBackdrop()
{
    m_dirty = true;
    update();
}

void BackdropBlurFrame::setOverlayGradient(const QGradient &gradient)
{
    ClearBackground();
    // Copying through the base type keeps a linear or radial gradient intact, since QGradient
    // itself stores the type and coordinates.
    m_overlayGradient = std::make_unique<QGradient>(gradient);
    syncBorderWithGradient();
    update();
}

bool BackdropBlurFrame::hasOverlayGradient() const
{
    // A gradient of type NoGradient counts as none, so setting one gives the frame its own look
    // and border back.
    return m_overlayGradient && m_overlayGradient->type() != QGradient::NoGradient;
}

// The frame's border is an overlay widget of its own, not part of the frame's painting; while
// the gradient replaces the frame's look it must not draw either, and it comes back when the
// gradient is gone.
void BackdropBlurFrame::syncBorderWithGradient()
{
    kite_components::KiteBorderFrame *border = GetBorderFrame();
    if (!border)
        return;
    if (hasOverlayGradient()) {
        // Runs again on paint, so a width set while the gradient is shown is taken over too. The
        // check for more than 0 keeps the second run from replacing the held width with the 0 set
        // here.
        if (border->GetBorderWidth() > 0) {
            m_heldBorderWidth = border->GetBorderWidth();
            border->SetBorderWidth(0);
        }
    } else if (m_heldBorderWidth >= 0) {
        // A width that was set in the meantime wins over the held one.
        if (border->GetBorderWidth() == 0)
            border->SetBorderWidth(m_heldBorderWidth);
        m_heldBorderWidth = -1;
    }
}

QImage BackdropBlurFrame::blurImage(const QImage &image, int radius)
{
    if (image.isNull() || radius <= 0)
        return image;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // With radius 20 the margin is 40, so a 300 x 100 image is blurred as 380 x 180 and cut back
    // to 300 x 100 at the end.
    const int pad = 2 * radius;
    QImage padded(source.width() + 2 * pad, source.height() + 2 * pad, QImage::Format_ARGB32);
    padded.fill(Qt::transparent);
    const size_t rowBytes = size_t(source.width()) * sizeof(QRgb);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(rowOf(padded, y + pad) + pad, rowOf(source, y), rowBytes);

    QImage scratch(padded.size(), QImage::Format_ARGB32);
    // Repeated box passes come close to a Gaussian. Along one line with radius 1, a lone 27
    // becomes 9 9 9, then 3 6 9 6 3, then 1 3 6 7 6 3 1. The vertical pass writes back into
    // padded, so the result of a round is where the next one reads.
    for (int round = 0; round < 3; ++round) {
        boxBlurPass(padded, scratch, radius, true);
        boxBlurPass(scratch, padded, radius, false);
    }
    return padded.copy(pad, pad, source.width(), source.height());
}

void BackdropBlurFrame::boxBlurPass(const QImage &source, QImage &target, int radius,
                                    bool horizontal)
{
    if (source.isNull() || radius < 0)
        return;
    // Holding a share of the source's pixels also makes it possible to pass one image as both
    // source and target: the first write detaches the target.
    const QImage in = source.format() == QImage::Format_ARGB32
                          ? source
                          : source.convertToFormat(QImage::Format_ARGB32);
    if (target.size() != in.size() || target.format() != QImage::Format_ARGB32)
        target = QImage(in.size(), QImage::Format_ARGB32);
    if (horizontal)
        horizontalPass(in, target, radius);
    else
        verticalPass(in, target, radius);
}

void BackdropBlurFrame::rebuildBackdrop()
{
    // Cleared before the early returns, so a window without a usable picture leaves a null cache
    // and is not tried again until something sets the flag.
    m_dirty = false;
    m_cachedBackdrop = QPixmap();
    auto *shadow = qobject_cast<KiteShadowFrame *>(window());
    KiteFrame *content = shadow ? shadow->GetShadowContentFrame() : nullptr;
    if (!content || size().isEmpty())
        return;
    const QImage background = content->GetBackgroundImage();
    if (background.isNull() || content->size().isEmpty())
        return;

    // All geometry is turned into device pixels. At ratio 1.5, content of 800 x 600 scales the
    // picture to 1200 x 900, and a panel of 200 x 80 at (100, 40) cuts out 300 x 120 at (150, 60).
    const qreal ratio = devicePixelRatioF();
    const QSize scaledSize(qRound(content->width() * ratio), qRound(content->height() * ratio));
    const QImage scaled = background.scaled(scaledSize, Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation);
    // mapTo accepts only an ancestor as its target; otherwise the way goes through global
    // coordinates.
    const QPoint place = content->isAncestorOf(this)
                             ? mapTo(content, QPoint(0, 0))
                             : content->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    const QRect crop(qRound(place.x() * ratio), qRound(place.y() * ratio),
                     qRound(width() * ratio), qRound(height() * ratio));
    const QImage piece = scaled.copy(crop);
    if (piece.isNull())
        return;
    // Radius 20 at ratio 1.5 blurs with 30. The result is kept at 1 or more, because blurImage
    // returns the image unblurred for 0.
    const int deviceRadius = qRound(m_blurRadius * ratio);
    QImage blurred = blurImage(piece, deviceRadius < 2 ? 1 : deviceRadius);
    blurred.setDevicePixelRatio(ratio);
    m_cachedBackdrop = QPixmap::fromImage(std::move(blurred));
}

void BackdropBlurFrame::paintEvent(QPaintEvent *event)
{
    if (m_dirty)
        rebuildBackdrop();
    syncBorderWithGradient();

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    BorderRadiusParams radius;
    GetBorderRadius(radius);
    const QPainterPath shape = kite_components::GetRoundedRectPath(QRectF(rect()), radius);
    painter.setClipPath(shape);
    if (!m_cachedBackdrop.isNull())
        painter.drawPixmap(rect(), m_cachedBackdrop);
    if (hasOverlayGradient()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(*m_overlayGradient));
        painter.drawPath(shape);
        // Leaving here skips the base painting, which would otherwise cover the gradient.
        return;
    }
    painter.setClipping(false);
    // The base class opens its own painter on this widget, and Qt allows one active painter per
    // device.
    painter.end();
    KiteFrame::paintEvent(event);
}

// Qt sends this for a new position within the parent. When an ancestor moves instead,
// refreshBackdrop() is the way to renew the crop.
void BackdropBlurFrame::moveEvent(QMoveEvent *event)
{
    KiteFrame::moveEvent(event);
    m_dirty = true;
}

void BackdropBlurFrame::resizeEvent(QResizeEvent *event)
{
    KiteFrame::resizeEvent(event);
    m_dirty = true;
}

void BackdropBlurFrame::showEvent(QShowEvent *event)
{
    KiteFrame::showEvent(event);
    m_dirty = true;
}
