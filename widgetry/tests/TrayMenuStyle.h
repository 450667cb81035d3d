// Shared by the menu tests and the gallery: the look the tray menu is given.
#pragma once

#include "KiteMenu.h"

#include <QMargins>
#include <QString>

// hoverBackground is the hovered item's background: the gallery gives an opaque one, so that its
// pixels can be checked against it. The pressed state is left to the caller.
inline void trayMenuStyle(kite_components::KiteMenu &menu, const QString &hoverBackground)
{
    using kite_components::KiteMenu;
    menu.EnableCustomBackground(true);
    menu.SetBackgroundColorParams(QStringLiteral("#151515"), true);
    menu.SetBorderColorParams(QStringLiteral("#656565"), true);
    menu.SetBorderWidth(1, true);
    menu.SetBorderRadius(8, true);
    menu.SetItemSpacing(4, true);
    menu.SetMenuPadding(QMargins(4, 4, 4, 4), true);
    menu.SetItemBackgroundColorParams(KiteMenu::Normal, QStringLiteral("#151515"), true);
    menu.SetItemBackgroundColorParams(KiteMenu::Hover, hoverBackground, true);
    menu.SetItemTextColorParams(KiteMenu::Normal, QStringLiteral("#FFFFFF"), true);
    menu.SetItemTextColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), true);
    menu.SetItemBorderRadius(4, true);
    menu.SetItemMargins(QMargins(8, 4, 8, 4), true);
    menu.SetItemFontSize(14, true);
    menu.SetItemFontWeight(400, true);
    menu.SetItemTextCentered(false);
}
