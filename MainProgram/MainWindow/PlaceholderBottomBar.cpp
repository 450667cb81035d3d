/*
 * Sets up a transparent, named frame and accepts the logo and game values without storing them, so
 * nothing passed in can be read back or painted later.
 */
#include "PlaceholderBottomBar.h"

PlaceholderBottomBar::PlaceholderBottomBar(QWidget *parent) : BottomBarView(parent)
{
    setObjectName(QStringLiteral("PlaceholderBottomBar"));
    SetBackgroundColorParams(QStringLiteral("transparent"));
}

PlaceholderBottomBar::~PlaceholderBottomBar() = default;

void PlaceholderBottomBar::setLogoSize(const QSize &size)
{
    Q_UNUSED(size);
}

void PlaceholderBottomBar::setLogoPath(const QString &path)
{
    Q_UNUSED(path);
}

void PlaceholderBottomBar::setGameIcon(const QString &path)
{
    Q_UNUSED(path);
}

void PlaceholderBottomBar::setGameName(const QString &name)
{
    Q_UNUSED(name);
}
