#pragma once

#include "RadiusParams.h"

#include <QList>
#include <QMargins>
#include <QString>

namespace kite_components {

// A soft layered shadow around a rectangle. The alpha list runs from the inside out; DrawShadow
// fills it from max_opacity_ when it is empty and the caller's record keeps it for later paints.
struct ShadowParams
{
    QMargins shadow_widths_;
    double max_opacity_ = 0.5;
    QList<double> alpha_list_;
    RadiusParams radius_;
    QString color_params_;
};

} // namespace kite_components
