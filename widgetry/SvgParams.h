#pragma once

#include <QColor>
#include <QSize>
#include <QString>

namespace kite_components {

// An SVG file rendered with up to two colour replacements.
struct SvgParams
{
    QString svg_path_;
    QColor origin_color1_;
    QColor target_color1_;
    QColor origin_color2_;
    QColor target_color2_;
    QSize size_;
};

} // namespace kite_components
