/*
 * Paints a separator as a single pen stroke and keeps the widget as thin as that line by fixing
 * one dimension. The orientation decides whether the line width fixes the height or the width; the
 * other dimension is left to the layout. A non-empty gradient list takes precedence over the
 * single colour at paint time.
 */
#include "KiteLineFrame.h"

#include "ColorStrings.h"

#include <QLinearGradient>
#include <QPainter>

namespace kite_components {

KiteLineFrame::KiteLineFrame(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(m_lineWidth);
}

// Every shape other than QFrame::VLine counts as horizontal. The shape is kept in m_horizontal and
// is not handed to QFrame.
void KiteLineFrame::SetLineShape(QFrame::Shape shape)
{
    m_horizontal = (shape != QFrame::VLine);
    if (m_horizontal)
        setFixedHeight(m_lineWidth);
    else
        setFixedWidth(m_lineWidth);
    update();
}

// Uses the current orientation to choose the dimension it fixes.
void KiteLineFrame::SetLineWidth(int width)
{
    m_lineWidth = width;
    if (m_horizontal)
        setFixedHeight(width);
    else
        setFixedWidth(width);
    update();
}

void KiteLineFrame::SetColorParams(const QString &color)
{
    if (color == m_colorParams)
        return;
    m_colorParams = color;
    update();
}

void KiteLineFrame::SetGraidentColorParams(QList<QString> &colors)
{
    m_gradientColorParams = colors;
}

void KiteLineFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const QRect r = rect();
    if (!m_gradientColorParams.isEmpty()) {
        QLinearGradient gradient;
        if (m_horizontal) {
            gradient.setStart(0, 0);
            gradient.setFinalStop(r.width(), r.height());
        }
        const qsizetype n = m_gradientColorParams.size();
        // Spreads the colours evenly from 0 to 1: three colours land at 0, 0.5 and 1. A single
        // colour goes to 0, which avoids dividing by n - 1 = 0.
        for (qsizetype i = 0; i < n; ++i)
            gradient.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1),
                                ColorStrings::ToColor(m_gradientColorParams.at(i)));
        painter.setPen(QPen(QBrush(gradient), m_lineWidth));
    } else {
        QPen pen;
        pen.setBrush(QBrush(ColorStrings::ToColor(m_colorParams)));
        painter.setPen(pen);
    }
    painter.drawLine(QPoint(0, 0), QPoint(r.width(), r.height()));
    painter.restore();
}

void KiteLineFrame::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
}

void KiteLineFrame::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
}

void KiteLineFrame::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
}

} // namespace kite_components
