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

} // namespace shots
