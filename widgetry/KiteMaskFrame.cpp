/*
 * Paints a rounded colour layer and turns a press on it into closing windows. The setters only
 * store a value and request a repaint, and paintEvent draws nothing when ColorStrings::Paints
 * rejects the colour. The press handler works from the top-level window down through its
 * descendants.
 */
#include "KiteMaskFrame.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteShadowFrame.h"

#include <QPainter>

namespace kite_components {

KiteMaskFrame::KiteMaskFrame(QWidget *parent) : QFrame(parent)
{
}

void KiteMaskFrame::SetBackgroundColorParams(const QString &color)
{
    m_backgroundColorParams = color;
    update();
}

void KiteMaskFrame::SetRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    update();
}

void KiteMaskFrame::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    QWidget *top = window();
    if (!top)
        return;
    // Child windows opened above the dimmed one close, unless they are dimmed themselves.
    const QList<KiteShadowFrame *> frames = top->findChildren<KiteShadowFrame *>();
    for (KiteShadowFrame *frame : frames) {
        // The class is matched by its full name, namespace included, so renaming KiteWindow would
        // silently stop this closing.
        if (frame->inherits("kite_components::KiteWindow") && frame->isVisible()
            && !frame->IsContentFrameMaskVisible())
            frame->close();
    }
}

void KiteMaskFrame::paintEvent(QPaintEvent *)
{
    if (!ColorStrings::Paints(m_backgroundColorParams))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorStrings::ToColor(m_backgroundColorParams));
    painter.drawPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius));
}

} // namespace kite_components
