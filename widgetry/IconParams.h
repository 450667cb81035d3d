#pragma once

#include "widgetry_global.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace kite_components {

// How to build one icon image: from a ready image or a file (SVG files are recoloured), at a
// size in device-independent pixels, with an optional opacity, ring or plate.
struct WIDGETRY_EXPORT IconParams
{
    // True when the size is usable and there is an image or an existing file to build from.
    bool IsValid() const;
    // Identifies the image GetImage would build, for callers that cache icons; empty when the
    // parameters name no file or no usable size.
    QString IconKey() const;

    QImage image_;
    QString icon_path_;
    QString color_params_;
    QString color_params1_;
    QString color_params2_;
    QString border_color_params_;
    QString background_color_params_;
    QColor origin_color1_;
    QColor origin_color2_;
    QSize size_;
    double opacity_ = -1.0;
    int border_width_ = 0;
    bool round_border_ = true;
    int border_radius_ = 0;
};

} // namespace kite_components
