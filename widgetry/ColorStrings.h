#pragma once

#include "widgetry_global.h"

#include <QColor>
#include <QGradientStops>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

class QLinearGradient;

namespace kite_components {

// Colour strings are kept as text by every widget and converted only when it paints.
class WIDGETRY_EXPORT ColorStrings
{
public:
    // Qt's own conversion: "#RGB", "#RRGGBB", "#AARRGGBB", "#RRRGGGBBB", "#RRRRGGGGBBBB", SVG
    // colour keywords and "transparent". Anything else is an invalid colour.
    static QColor ToColor(const QString &text);

    // The valid colour stops of a gradient string (";" separated, "," when there is no ";").
    static QList<QColor> GradientColors(const QString &text);
    // A top-to-bottom linear gradient over rect; false (gradient untouched) with fewer than two
    // valid stops, in which case nothing should be painted.
    static bool MakeVerticalGradient(const QString &text, const QRectF &rect,
                                     QLinearGradient &gradient);

    // The combo box's form: "rgb(r,g,b)" and "rgba(r,g,b,a)" (a as an integer or a fraction),
    // else the ordinary conversion.
    static QColor ComboColor(const QString &text);

    // Whether a colour string asks for any paint, for the widgets that test only the text: every
    // string but an empty one and "transparent" (an unreadable one then paints as Qt's invalid
    // colour, opaque black).
    static bool Paints(const QString &text);
    // A size an image or a reserved area can be made at: valid and not empty.
    static bool IsDrawableSize(const QSize &size);
};

} // namespace kite_components
