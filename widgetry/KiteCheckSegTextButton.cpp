/*
 * Adds nothing to the segmented-text base beyond one SetUpAsCheckBox call, made with the
 * constructor's size and picture paths.
 */
#include "KiteCheckSegTextButton.h"

namespace kite_components {

KiteCheckSegTextButton::KiteCheckSegTextButton(QSize iconSize, const QString &checkedIconPath,
                                               const QString &uncheckedIconPath, QWidget *parent)
    : KiteSegmentTextButton(parent)
{
    SetUpAsCheckBox(iconSize, checkedIconPath, uncheckedIconPath);
}

} // namespace kite_components
