/*
 * Turns raw machine values, a physical size or a locale name, into the form that is reported, with
 * no state and no system calls.
 */
#include "commontool/MachineFacts.h"

#include <QStringList>

#include <cmath>

namespace MachineFacts {

double diagonalInches(const QSizeF &mm)
{
    // 25.4 mm make an inch: 344 x 194 mm has a diagonal of about 394.9 mm, so 15.55 inches,
    // rounded to 15.5.
    const double inches = std::sqrt(mm.width() * mm.width() + mm.height() * mm.height()) / 25.4;
    return std::round(inches * 10.0) / 10.0;
}

QString regionFromLocaleName(const QString &localeName)
{
    QString name = localeName;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = name.split(QLatin1Char('-'));
    // A name without a region, such as "C", has a single part and gives "none".
    return parts.size() >= 2 ? parts.at(1) : QStringLiteral("none");
}

} // namespace MachineFacts

