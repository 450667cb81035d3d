/*
 * Paints a rounded panel and keeps its overlays in step with it. The setters store values and
 * request a repaint, and paintEvent then draws one background, preferring the image, then the
 * colour, then the gradient, with the shadow on top. The corner radius is shared by the
 * background, the clip mask, the shadow, the border overlay and the dimming layers, so
 * SetBorderRadius passes it on to them. The overlays are child widgets outside any layout, which
 * is why resizeEvent sizes them by hand.
 */
#include "KiteFrame.h"

#include "ColorStrings.h"
#include "KiteBorderFrame.h"
#include "KiteDrawing.h"
#include "KiteMaskFrame.h"

#include <QBitmap>
#include <QPainter>
#include <QResizeEvent>

namespace kite_components {

KiteFrame::KiteFrame(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

KiteFrame::~KiteFrame() = default;

void KiteFrame::SetBackgroundColorParams(const QString &color)
{
    ClearBackground();
    m_backgroundColorParams = color;
    update();
}

void KiteFrame::SetBackgroundImage(const QImage &image)
{
    ClearBackground();
    m_backgroundImage = std::make_unique<QImage>(image);
    update();
}

void KiteFrame::SetBackgroundImagePath(const QString &path)
{
    // A file that fails to load gives a null image; as the other backgrounds are cleared, no
    // background is painted then.
    SetBackgroundImage(QImage(path));
}

QImage KiteFrame::GetBackgroundImage() const
{
    return m_backgroundImage ? *m_backgroundImage : QImage();
}

// Keeps an image or colour set earlier, and paintEvent prefers those, so the gradient shows only
// when neither of them paints.
void KiteFrame::SetBackgroundGradient(const QGradient &gradient)
{
    if (m_backgroundGradient)
        *m_backgroundGradient = gradient;
    else
        m_backgroundGradient = std::make_unique<QGradient>(gradient);
    update();
}

// Does not request a repaint; the setters that call it do so themselves.
void KiteFrame::ClearBackground()
{
    m_backgroundColorParams.clear();
    m_backgroundImage.reset();
    m_backgroundGradient.reset();
}

// Creates the overlay at the first border call and hands it the radius stored so far, so radius
// and border may be set in either order.
void KiteFrame::ensureBorderFrame()
{
    if (m_borderFrame)
        return;
    m_borderFrame = new KiteBorderFrame(this);
    m_borderFrame->setAttribute(Qt::WA_AlwaysStackOnTop);
    m_borderFrame->resize(size());
    m_borderFrame->SetBorderRadius(m_borderRadius);
    m_borderFrame->SetTargetFrame(this);
}

void KiteFrame::SetBorderColorParams(const QString &color)
{
    ensureBorderFrame();
    m_borderFrame->SetBorderColorParams(color);
}

void KiteFrame::SetBorderWidth(int width)
{
    ensureBorderFrame();
    m_borderFrame->SetBorderWidth(width);
}

void KiteFrame::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    applyClipMask();
    // The shadow keeps its own copy of the radius. SetShadowParams replaces the whole structure,
    // radius included, so whichever of the two is called last decides the shadow's corners.
    m_shadowParams.radius_ = RadiusParams(radius.top_left_, radius.top_right_, radius.bottom_right_,
                                          radius.bottom_left_);
    update();
    if (m_borderFrame)
        m_borderFrame->SetBorderRadius(radius);
    liveLayers([&radius](KiteMaskFrame *layer) { layer->SetRadius(radius); });
}

void KiteFrame::SetClipEnable(bool enable)
{
    m_clipEnabled = enable;
    applyClipMask();
}

void KiteFrame::applyClipMask()
{
    const BorderRadiusParams &r = m_borderRadius;
    const bool rounded = r.top_left_ || r.top_right_ || r.bottom_right_ || r.bottom_left_;
    // Without clipping, with four square corners or with no area there is nothing to cut, and a
    // mask left from before must go.
    if (!m_clipEnabled || !rounded || size().isEmpty()) {
        clearMask();
        return;
    }
    // Pixels set to color1 stay visible and color0 pixels are cut off, for the children as well. A
    // bitmap has one bit per pixel, so the clipped edge is not smoothed.
    QBitmap bitmap(size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setClipPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius));
    painter.fillRect(rect(), Qt::color1);
    // Painting must be finished before the bitmap is used as the mask.
    painter.end();
    setMask(bitmap);
}

void KiteFrame::SetShadowParams(const ShadowParams &params)
{
    m_shadowParams = params;
    update();
}

void KiteFrame::SetShadowWidths(const QMargins &widths)
{
    m_shadowParams.shadow_widths_ = widths;
    update();
}

void KiteFrame::SetShadowColor(const QString &color)
{
    m_shadowParams.color_params_ = color;
    update();
}

void KiteFrame::SetShadowMaxOpacity(double opacity)
{
    m_shadowParams.max_opacity_ = opacity;
    update();
}

void KiteFrame::SetShadowOpacityList(const QList<double> &alphas)
{
    m_shadowParams.alpha_list_ = alphas;
    update();
}

void KiteFrame::PushMaskLayer(const QString &color)
{
    auto *layer = new KiteMaskFrame(this);
    layer->setAttribute(Qt::WA_AlwaysStackOnTop);
    layer->resize(size());
    layer->SetRadius(m_borderRadius);
    // Only the first layer takes the caller's colour; further ones darken a little more.
    QString shade = color.isEmpty() ? QStringLiteral("#99000000") : color;
    // The new layer is not in the list yet, so the first one counts zero and keeps its colour:
    // pushing #80000000 twice gives #80000000, then #40000000.
    if (MaskLayerCount() > 0)
        shade = QStringLiteral("#40000000");
    layer->SetBackgroundColorParams(shade);
    layer->show();
    layer->raise();
    m_maskLayers.append(layer);
}

void KiteFrame::PopMaskLayer()
{
    // Layers destroyed elsewhere leave null entries; dropping them first makes the last entry the
    // topmost live layer.
    m_maskLayers.removeIf([](const QPointer<KiteMaskFrame> &layer) { return layer.isNull(); });
    if (m_maskLayers.isEmpty())
        return;
    const QPointer<KiteMaskFrame> top = m_maskLayers.takeLast();
    if (top) {
        top->hide();
        // Deletion waits for the event loop, so a layer may be popped from within its own event
        // handler.
        top->deleteLater();
    }
}

void KiteFrame::SetMaskVisible(bool visible)
{
    if (!visible) {
        // Ends because each pop removes one live layer, and only live layers are counted.
        while (MaskLayerCount() > 0)
            PopMaskLayer();
        return;
    }
    // Adds a layer only when none is left, so repeated calls do not darken the frame further.
    if (MaskLayerCount() == 0)
        PushMaskLayer(QString());
    liveLayers([](KiteMaskFrame *layer) { layer->show(); });
}

int KiteFrame::MaskLayerCount() const
{
    int count = 0;
    liveLayers([&count](KiteMaskFrame *) { ++count; });
    return count;
}

QPointer<KiteMaskFrame> KiteFrame::GetMaskFrame() const
{
    // Searches from the newest layer down, skipping destroyed ones; the result is null when none
    // is left.
    for (auto it = m_maskLayers.crbegin(); it != m_maskLayers.crend(); ++it) {
        if (*it)
            return *it;
    }
    return {};
}

// The visitor must not add or remove layers, as that would invalidate the loop over the list.
void KiteFrame::liveLayers(const std::function<void(KiteMaskFrame *)> &visit) const
{
    for (const QPointer<KiteMaskFrame> &layer : m_maskLayers) {
        if (layer)
            visit(layer.data());
    }
}

void KiteFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const QPainterPath shape = GetRoundedRectPath(QRectF(rect()), m_borderRadius);
    painter.save();
    if (m_backgroundImage && !m_backgroundImage->isNull()) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QImage &image = m_scaledBackground.Get(*m_backgroundImage, size(), ratio);
        painter.setClipPath(shape);
        painter.drawImage(QPointF(0, 0), image);
    } else if (ColorStrings::Paints(m_backgroundColorParams)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ToColor(m_backgroundColorParams));
        painter.drawPath(shape);
    } else if (m_backgroundGradient && m_backgroundGradient->type() != QGradient::NoGradient) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(*m_backgroundGradient));
        painter.drawPath(shape);
    }
    painter.restore();
    const QMargins &w = m_shadowParams.shadow_widths_;
    if (!w.isNull()) {
        painter.save();
        // The shadow lies within the frame: widths of 10 on each side of a 100 by 50 frame leave a
        // content rectangle of 80 by 30 at (10, 10).
        DrawShadow(painter, rect().marginsRemoved(w), m_shadowParams);
        painter.restore();
    }
}

void KiteFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The mask has a fixed size, so it is rebuilt here; the old one would cut off the area gained.
    applyClipMask();
    if (m_borderFrame)
        m_borderFrame->resize(size());
    liveLayers([this](KiteMaskFrame *layer) { layer->resize(size()); });
}

} // namespace kite_components
