#pragma once

#include "groundkit_global.h"

#include <QSizeF>
#include <QString>

// The pure parts of the machine information, apart from where their inputs come from.
namespace MachineFacts {

// Screen diagonal in inches, to one decimal, from the physical size in millimetres.
GROUNDKIT_EXPORT double diagonalInches(const QSizeF &millimetres);
// The region part of a locale name ("en_US" -> "US"), or "none".
GROUNDKIT_EXPORT QString regionFromLocaleName(const QString &localeName);

} // namespace MachineFacts
