/*
 * Turns the icon and text button into an icon-only one, its layout holding it at its size hint.
 */
#include "KiteIconButton.h"

namespace kite_components {

KiteIconButton::KiteIconButton(QWidget *parent)
    : KiteIconTextButton(parent)
{
    SetLayoutMargins(QMargins(0, 0, 0, 0));
    SetTextVisible(false);
    SetIconVisible(true);
    if (QLayout *box = layout())
        box->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace kite_components
