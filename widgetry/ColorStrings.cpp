/*
 * Converts colour text into QColor values and gradients at the moment of painting. ToColor is the
 * base conversion: GradientColors runs it on the separate stops, and ComboColor falls back to it
 * when the text is no usable rgb()/rgba() form. Unreadable text gives an invalid colour instead of
 * an error, so callers check isValid() or the returned bool.
 */
#include "ColorStrings.h"

#include <QLinearGradient>

#include <algorithm>

namespace kite_components {

namespace {

QStringList splitNonEmpty(const QString &text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

// Clamps while still 64 bits wide, so a huge number ends at 255 instead of wrapping in the cast.
int clampChannel(long long value)
{
    return int(std::clamp<long long>(value, 0, 255));
}

// Reads the items of an rgb(...)/rgba(...) form; an empty result means "not this form".
QList<int> comboChannels(const QString &inner, int wanted)
{
    const QStringList items = splitNonEmpty(inner, QLatin1Char(','));
    if (items.size() != wanted)
        return {};
    // An item that is no integer reads as 0, so "x,10,300" gives 0, 10, 255.
    QList<int> channels;
    for (int i = 0; i < 3; ++i)
        channels << clampChannel(items.at(i).trimmed().toLongLong());
    if (wanted == 4) {
        // A decimal point marks a fraction: "0.5" gives 128 and "1.0" gives 255, while a plain "1"
        // means 1 of 255.
        const QString alpha = items.at(3).trimmed();
        if (alpha.contains(QLatin1Char('.')))
            channels << clampChannel(static_cast<long long>(alpha.toDouble() * 255.0 + 0.5));
        else
            channels << clampChannel(alpha.toLongLong());
    } else {
        channels << 255;
    }
    return channels;
}

} // namespace

QColor ColorStrings::ToColor(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QColor::fromString(text);
}

QList<QColor> ColorStrings::GradientColors(const QString &text)
{
    QStringList items = splitNonEmpty(text, QLatin1Char(';'));
    if (items.size() <= 1 && text.contains(QLatin1Char(',')))
        items = splitNonEmpty(text, QLatin1Char(','));
    QList<QColor> colors;
    for (const QString &item : std::as_const(items)) {
        const QColor color = ToColor(item.trimmed());
        if (color.isValid())
            colors << color;
    }
    return colors;
}

bool ColorStrings::MakeVerticalGradient(const QString &text, const QRectF &rect,
                                        QLinearGradient &gradient)
{
    const QList<QColor> colors = GradientColors(text);
    if (colors.size() < 2)
        return false;
    gradient = QLinearGradient(rect.topLeft(), rect.bottomLeft());
    // At least 1 after the size check, so the division below is defined; three colours land at 0,
    // 0.5 and 1.
    const qsizetype last = colors.size() - 1;
    for (qsizetype i = 0; i <= last; ++i)
        gradient.setColorAt(double(i) / double(last), colors.at(i));
    return true;
}

QColor ColorStrings::ComboColor(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString lower = trimmed.toLower();
    if (lower.endsWith(QLatin1Char(')'))) {
        int wanted = 0;
        qsizetype open = 0;
        if (lower.startsWith(QLatin1String("rgba("))) {
            wanted = 4;
            open = 5;
        } else if (lower.startsWith(QLatin1String("rgb("))) {
            wanted = 3;
            open = 4;
        }
        if (wanted > 0) {
            // Cuts off the prefix and the closing bracket: "rgb(1,2,3)" has 10 characters, so
            // mid(4, 5) leaves "1,2,3".
            const QList<int> c = comboChannels(trimmed.mid(open, trimmed.size() - open - 1), wanted);
            if (!c.isEmpty())
                return QColor(c[0], c[1], c[2], c[3]);
        }
    }
    return ToColor(trimmed);
}

bool ColorStrings::Paints(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("transparent");
}

bool ColorStrings::IsDrawableSize(const QSize &size)
{
    return size.isValid() && !size.isEmpty();
}

} // namespace kite_components
