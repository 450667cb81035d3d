#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace kite_components {

// One run of a segmented text: its visible text, the colour its mark-up named (invalid when
// none), its font and, for a link run, the link target.
struct KiteTextSegment
{
    QString text_;
    QColor color_;
    QFont font_;
    QString href_;
};

} // namespace kite_components
