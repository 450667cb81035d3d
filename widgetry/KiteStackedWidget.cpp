/*
 * Fills the widget with one colour before the base class paints; the pages, being child widgets,
 * are painted over it, so it shows only where they leave it uncovered.
 */
#include "KiteStackedWidget.h"

#include "ColorStrings.h"

#include <QPainter>

namespace kite_components {

KiteStackedWidget::KiteStackedWidget(QWidget *parent) : QStackedWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground, false);
}

void KiteStackedWidget::SetBackgroundColorParams(const QString &color)
{
    m_backgroundColorParams = color;
    update();
}

void KiteStackedWidget::paintEvent(QPaintEvent *event)
{
    // The painter lives in this block so that it has ended before the base class paints on the
    // same widget.
    if (ColorStrings::Paints(m_backgroundColorParams)) {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ToColor(m_backgroundColorParams));
        painter.drawRect(rect());
    }
    QStackedWidget::paintEvent(event);
}

} // namespace kite_components
