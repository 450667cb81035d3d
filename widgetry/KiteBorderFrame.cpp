/*
 * Draws a rounded border as a separate overlay that stays on top of a target widget.
 * SetTargetFrame makes the overlay a sibling of the target, or its child if it has no parent, and
 * an event filter on the target then repeats its moves, resizes, reparenting and visibility
 * changes. Painting uses only the stored colour, width and radii.
 */
#include "KiteBorderFrame.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"

#include <QEvent>
#include <QPainter>

namespace kite_components {

KiteBorderFrame::KiteBorderFrame(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KiteBorderFrame::~KiteBorderFrame()
{
    if (m_targetFrame)
        m_targetFrame->removeEventFilter(this);
}

void KiteBorderFrame::SetBorderColorParams(const QString &color)
{
    m_borderColorParams = color;
    update();
}

void KiteBorderFrame::SetBorderWidth(int width)
{
    m_borderWidth = width;
    update();
}

void KiteBorderFrame::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    update();
}

// The filter leaves the old target first, so that the overlay follows one widget at a time. A null
// target just stops the following; geometry and visibility stay as they were.
void KiteBorderFrame::SetTargetFrame(QPointer<QWidget> target)
{
    if (m_targetFrame)
        m_targetFrame->removeEventFilter(this);
    m_targetFrame = target;
    if (!m_targetFrame)
        return;
    followTarget();
    m_targetFrame->installEventFilter(this);
}

// The overlay sits beside its target, in the target's parent. A target without a parent (a
// top-level frame) keeps the overlay as its own child, so it never becomes a window of its own.
void KiteBorderFrame::followTarget()
{
    QWidget *host = m_targetFrame->parentWidget() ? m_targetFrame->parentWidget()
                                                  : m_targetFrame.data();
    if (parentWidget() != host)
        setParent(host);
    // As a sibling the overlay uses the target's geometry in their shared parent; as a child it
    // covers the target's own rectangle from 0,0.
    setGeometry(host == m_targetFrame ? m_targetFrame->rect() : m_targetFrame->geometry());
    raise();
    // Needed after setParent(), which hides a widget.
    if (m_targetFrame->isVisibleTo(host) || host == m_targetFrame)
        show();
}

bool KiteBorderFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_targetFrame) {
        // A child overlay moves and hides together with its target, so those two events need
        // handling only for a sibling.
        const bool inside = parentWidget() == m_targetFrame;
        switch (event->type()) {
        case QEvent::Move:
            if (!inside)
                move(m_targetFrame->pos());
            break;
        case QEvent::Resize:
            resize(m_targetFrame->size());
            break;
        case QEvent::ParentChange:
            followTarget();
            break;
        case QEvent::ShowToParent:
            show();
            raise();
            break;
        case QEvent::HideToParent:
            if (!inside)
                hide();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void KiteBorderFrame::paintEvent(QPaintEvent *)
{
    // A pen of width 0 still draws a one-pixel line in Qt, so no border means no painting.
    if (m_borderWidth == 0)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    QPen pen = painter.pen();
    pen.setWidth(m_borderWidth);
    pen.setColor(ColorStrings::ToColor(m_borderColorParams.isEmpty() ? QStringLiteral("transparent")
                                                                      : m_borderColorParams));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double half = m_borderWidth / 2.0;
    // Radii shrink with the stroke so the outline follows the surface; never below zero.
    const auto inset = [](int r) { return std::max(0, r - 2); };
    // Each corner loses 2 whatever the border width: 8 becomes 6, and 1 becomes 0.
    const BorderRadiusParams radius{inset(m_borderRadius.top_left_), inset(m_borderRadius.top_right_),
                                    inset(m_borderRadius.bottom_right_),
                                    inset(m_borderRadius.bottom_left_)};
    // A stroke is centred on its path, so the path moves inwards by half the width; for width 3
    // that is 1.5 on each side, which keeps the whole line inside the widget.
    painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half), radius));
}

} // namespace kite_components
