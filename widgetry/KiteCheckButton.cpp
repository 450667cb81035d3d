/*
 * Hands the icon size and both picture paths to the inherited SetUpAsCheckBox once the base is
 * constructed.
 */
#include "KiteCheckButton.h"

namespace kite_components {

KiteCheckButton::KiteCheckButton(QSize iconSize, const QString &checkedIconPath,
                                 const QString &uncheckedIconPath, QWidget *parent)
    : KiteIconTextButton(parent)
{
    SetUpAsCheckBox(iconSize, checkedIconPath, uncheckedIconPath);
}

} // namespace kite_components
