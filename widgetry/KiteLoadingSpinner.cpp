/*
 * Draws a ring of twelve spokes and turns it 30 degrees per timer tick. The timer changes only
 * m_angle and asks for a repaint; paintEvent then derives the whole picture from m_angle and
 * m_spinnerSize. Visibility events stop and restart the timer, and the angle survives a pause.
 */
#include "KiteLoadingSpinner.h"

#include <QEvent>
#include <QPainter>

namespace kite_components {

KiteLoadingSpinner::KiteLoadingSpinner(QWidget *parent) : KiteFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(48, 48);
    connect(&m_timer, &QTimer::timeout, this, &KiteLoadingSpinner::OnTimeout);
    // The timer remembers the 100 ms interval, so the plain start() in event() resumes at the same
    // pace.
    m_timer.start(100);
}

void KiteLoadingSpinner::SetSpinnerSize(int size)
{
    if (size == m_spinnerSize)
        return;
    m_spinnerSize = size;
    setFixedSize(size, size);
    update();
}

bool KiteLoadingSpinner::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::HideToParent:
        m_timer.stop();
        break;
    case QEvent::Show:
    case QEvent::ShowToParent:
        // Shown inside a hidden window, it starts when the window shows.
        if (!isVisible())
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
        break;
    default:
        break;
    }
    return KiteFrame::event(event);
}

void KiteLoadingSpinner::OnTimeout()
{
    m_angle = (m_angle + 30) % 360;
    update();
}

QRectF KiteLoadingSpinner::SpokeRect(int s)
{
    // Integer division sets the width: 48 gives k = 4, x = -2, y = -24 and a length of 14 (14.4
    // rounded).
    const int k = s / 12;
    const double x = (s / -12) * 0.5;
    const double y = s / -2;
    // Rounded, so a 16 px spinner has 5 px spokes reaching from 8 px to 3 px off the centre.
    const double length = qRound(s / 2 - (s / 2) / 2.5);
    return QRectF(x, y, k, length);
}

void KiteLoadingSpinner::paintEvent(QPaintEvent *event)
{
    KiteFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    painter.rotate(m_angle);
    painter.setPen(Qt::NoPen);
    const QRectF spoke = SpokeRect(m_spinnerSize);
    const double radius = (m_spinnerSize / 12) * 0.5;
    for (int i = 0; i < 12; ++i) {
        QColor white(Qt::white);
        // Opacity falls evenly from 0.95 for the first spoke to 0.05 for the twelfth.
        white.setAlpha(int((0.95 - i * 0.9 / 11) * 255));
        painter.setBrush(white);
        painter.drawRoundedRect(spoke, radius, radius, Qt::AbsoluteSize);
        painter.rotate(30);
    }
}

} // namespace kite_components
