#pragma once

namespace kite_components {

// Four corner radii (top-left, top-right, bottom-right, bottom-left) as a plain aggregate:
// callers fill it. Every corner starts at 0, so no radius is ever read uninitialised.
struct BorderRadiusParams
{
    int top_left_ = 0;
    int top_right_ = 0;
    int bottom_right_ = 0;
    int bottom_left_ = 0;
};

} // namespace kite_components
