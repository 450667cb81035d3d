#pragma once

#include "widgetry_global.h"

namespace kite_components {

// Four corner radii in device-independent pixels, in the order top-left, top-right,
// bottom-right, bottom-left.
struct WIDGETRY_EXPORT RadiusParams
{
    RadiusParams() = default;
    explicit RadiusParams(int all)
        : top_left_(all), top_right_(all), bottom_right_(all), bottom_left_(all) {}
    RadiusParams(int topLeft, int topRight, int bottomRight, int bottomLeft)
        : top_left_(topLeft), top_right_(topRight), bottom_right_(bottomRight),
          bottom_left_(bottomLeft) {}

    int top_left_ = 0;
    int top_right_ = 0;
    int bottom_right_ = 0;
    int bottom_left_ = 0;
};

} // namespace kite_components
