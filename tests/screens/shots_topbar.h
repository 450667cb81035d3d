#pragma once

#include <QString>

class QWidget;

namespace shots {

// Checks that the widget's texts fit it and that it lies inside the window.
using TextsCheck = void (*)(QWidget &window);

// The home page's social-media bar of the built-in template for the current language, ending
// with the customer-service button ("social_bar_<lang>").
void socialBar(const QString &lang);
// The customer-service button hovered: its "Customer Support" card beside the bar
// ("service_popup_<lang>").
void servicePopup(const QString &lang, TextsCheck check);
// A server template's entry with a QR image and a jump button, hovered
// ("social_bar_popup_en_US").
void socialBarPopup(const QString &folder, TextsCheck check);

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using DialogOverWindow = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The top bar with the recharge and pause buttons over a picture ("topbar_<lang>").
void topBar(const QString &lang);
// The logout confirmation over the main window ("topbar_logout_dialog_<lang>").
void topBarLogoutDialog(const QString &lang, DialogOverWindow save);
// The account menu below the login button, shown for the picture ("topbar_account_menu_en_US").
void topBarAccountMenu();

} // namespace shots
