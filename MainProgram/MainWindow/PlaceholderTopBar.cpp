/*
 * Paints a fixed band and ignores the updates sent to it.
 */
#include "PlaceholderTopBar.h"

PlaceholderTopBar::PlaceholderTopBar(QWidget *parent) : TopBarView(parent)
{
    setObjectName(QStringLiteral("PlaceholderTopBar"));
    // The radii run clockwise from the top left, so only the two top corners are rounded.
    SetBorderRadius(kite_components::BorderRadiusParams{10, 10, 0, 0});
    SetBackgroundColorParams(QStringLiteral("#59000000"));
}

PlaceholderTopBar::~PlaceholderTopBar() = default;

void PlaceholderTopBar::updateRechargeEntry(const QString &lang)
{
    Q_UNUSED(lang);
}

void PlaceholderTopBar::updatePlayPauseButton(bool hasVideo, bool playing)
{
    Q_UNUSED(hasVideo);
    Q_UNUSED(playing);
}
