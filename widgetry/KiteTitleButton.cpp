/*
 * Narrows an icon button to one picture size: both SetPicture overloads wrap a bare path in icon
 * parameters fixed at 24 x 24.
 */
#include "KiteTitleButton.h"

namespace kite_components {

namespace {

constexpr QSize kPictureSize(24, 24);

IconParams picture(const QString &path)
{
    IconParams params;
    params.icon_path_ = path;
    params.size_ = kPictureSize;
    return params;
}

} // namespace

KiteTitleButton::KiteTitleButton(const QString &objectName, QWidget *parent)
    : KiteIconButton(parent)
{
    setObjectName(objectName);
    SetBaseIconSize(kPictureSize);
}

void KiteTitleButton::SetPicture(const QString &path)
{
    SetIconParams(picture(path));
}

void KiteTitleButton::SetPicture(const StateMap &states, const QString &path)
{
    SetIconParams(states, picture(path));
}

void KiteTitleButton::SetHoverBackground(const QString &color)
{
    // Keyed to hovering while unchecked; this call sets no background for a checked button.
    SetBackgroundColorParams({{Hover, Qt::Unchecked}}, color);
}

} // namespace kite_components
