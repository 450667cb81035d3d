/*
 * Keeps a value inside a range and paints it as a chunk over a groove, with optional text. Both
 * value setters clamp and then go through applyValue, which stores, repaints and signals; a range
 * change uses the same route without signals. Painting reads the stored colours, radius and
 * fraction afresh each time, so setters only need to store and call update().
 */
#include "KiteProgressBar.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kite_components {

namespace {

// An empty string gives an invalid QColor, which paintEvent takes as a sign to skip that layer.
QColor paintable(const QString &color)
{
    return color.isEmpty() ? QColor() : ColorStrings::ToColor(color);
}

} // namespace

KiteProgressBar::KiteProgressBar(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KiteProgressBar::SetRange(double minimum, double maximum)
{
    // An empty range is widened by one, so 5..5 becomes 5..6, and a reversed one is swapped, so
    // 10..0 becomes 0..10. std::clamp needs its bounds in order, and fraction() divides by their
    // difference.
    if (qFuzzyCompare(minimum, maximum))
        maximum = minimum + 1;
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_minimum = minimum;
    m_maximum = maximum;
    applyValue(std::clamp(m_value, m_minimum, m_maximum), false);
    // Needed even when the value stays put, because applyValue then returns early while the
    // chunk's share of the width has changed.
    update();
}

void KiteProgressBar::SetRange(int minimum, int maximum)
{
    SetRange(double(minimum), double(maximum));
}

void KiteProgressBar::SetValue(double value)
{
    applyValue(std::clamp(value, m_minimum, m_maximum), true);
}

void KiteProgressBar::SetValue(int value)
{
    SetValue(double(value));
}

void KiteProgressBar::Reset()
{
    SetValue(m_minimum);
}

int KiteProgressBar::Value() const
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(m_value));
}

void KiteProgressBar::applyValue(double value, bool notify)
{
    // Setting the same value again neither repaints nor signals, which also ends loops between two
    // widgets that set each other.
    if (qFuzzyCompare(value, m_value))
        return;
    m_value = value;
    update();
    if (notify) {
        emit doubleValueChanged(m_value);
        emit valueChanged(int(std::lround(m_value)));
    }
}

void KiteProgressBar::SetBackgroundColorParams(const QString &color)
{
    if (color == m_grooveColorParams)
        return;
    m_grooveColorParams = color;
    update();
}

void KiteProgressBar::SetChunkColorParams(const QString &color)
{
    if (color == m_chunkColorParams)
        return;
    m_chunkColorParams = color;
    update();
}

void KiteProgressBar::SetTextColorParams(const QString &color)
{
    if (color == m_textColorParams)
        return;
    m_textColorParams = color;
    update();
}

void KiteProgressBar::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    update();
}

void KiteProgressBar::SetBorderRadius(int radius)
{
    SetBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteProgressBar::SetTextVisible(bool visible)
{
    if (visible == m_textVisible)
        return;
    m_textVisible = visible;
    update();
}

double KiteProgressBar::fraction() const
{
    const double range = m_maximum - m_minimum;
    if (range <= 0)
        return 0.0;
    return std::clamp((m_value - m_minimum) / range, 0.0, 1.0);
}

// On a 0..100 bar, 42 reads "42%" and 42.5 reads "42.5%". With another range, such as 0..10, a
// value of 2.5 reads "2.50".
QString KiteProgressBar::DisplayText() const
{
    const auto hasFraction = [](double v) { return std::abs(v - std::trunc(v)) >= 1e-6; };
    if (std::abs((m_maximum - m_minimum) - 100.0) <= 1e-6 && m_minimum == 0.0) {
        const double percent = fraction() * 100.0;
        return QString::number(percent, 'f', hasFraction(m_value) ? 1 : 0) + QLatin1Char('%');
    }
    return QString::number(m_value, 'f', hasFraction(m_value) ? 2 : 0);
}

void KiteProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    const QColor groove = paintable(m_grooveColorParams);
    if (groove.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(groove);
        DrawRoundedRect(&painter, r, m_borderRadius);
    }
    // A bar 200 wide at a fraction of 0.25 gets a chunk 50 wide. Within half a pixel of the full
    // width, the chunk keeps its right corners so that it follows the groove's rounded end.
    const double chunkWidth = r.width() * fraction();
    const QColor chunk = paintable(m_chunkColorParams);
    if (chunkWidth > 0 && chunk.isValid()) {
        BorderRadiusParams radius = m_borderRadius;
        if (r.width() - chunkWidth > 0.5) { // an unfinished chunk ends square
            radius.top_right_ = 0;
            radius.bottom_right_ = 0;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(chunk);
        DrawRoundedRect(&painter, QRectF(r.left(), r.top(), chunkWidth, r.height()), radius);
    }
    const QColor text = paintable(m_textColorParams);
    if (m_textVisible && text.isValid()) {
        painter.setPen(text);
        painter.drawText(r, Qt::AlignCenter, DisplayText());
    }
}

} // namespace kite_components
