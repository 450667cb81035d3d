/*
 * Moves a window by filtering its mouse events: a left press in the band records the cursor's
 * offset from the window's corner, moves keep that offset, and the left release ends the drag.
 */
#include "KiteDragBand.h"

#include <QMouseEvent>
#include <QWidget>

namespace kite_components {

KiteDragBand::KiteDragBand(QWidget *window, int bandHeight)
    : QObject(window)
    , m_window(window)
    , m_bandHeight(bandHeight)
{
    window->installEventFilter(this);
}

bool KiteDragBand::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        OnPress(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        OnMove(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        OnRelease(static_cast<QMouseEvent *>(event));
        break;
    default:
        break;
    }
    // Returning false lets the window still handle the event itself.
    return false;
}

void KiteDragBand::OnPress(const QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || qRound(event->position().y()) > m_bandHeight)
        return;
    m_dragging = true;
    // The cursor's position rounded half away from zero, as the window's position is whole.
    m_offset = event->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
}

void KiteDragBand::OnMove(const QMouseEvent *event)
{
    // Testing the held buttons too stops the window from following the cursor if a release never
    // arrived. With the window at (100, 50) and a press at (130, 60), the offset is (30, 10), so a
    // cursor at (200, 90) puts the window at (170, 80).
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        m_window->move(event->globalPosition().toPoint() - m_offset);
}

void KiteDragBand::OnRelease(const QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

} // namespace kite_components
