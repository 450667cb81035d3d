#pragma once

#include <QString>

namespace kite_components {
class KiteIconTextButton;
class KiteListWidget;
class KiteScrollArea;
class KiteWindow;
} // namespace kite_components

// The look the game menu's dialogs share, shared in turn with the top bar's dialogs and the
// game views: a dark frameless window with rounded corners, a yellow primary and a grey
// secondary button of one size, a dark menu list and thin overlay scroll bars. Each function
// changes only the widget it is given and its children, applying it twice changes nothing
// more, and a null widget is left alone.

void applyDialogWindowStyle(kite_components::KiteWindow *window);
void applyScrollAreaStyle(kite_components::KiteScrollArea *area);
// The rows' font family is taken from the stored language when the style is applied.
void applyMenuListStyle(kite_components::KiteListWidget *list);
void applyPrimaryButtonStyle(kite_components::KiteIconTextButton *button);
void applySecondaryButtonStyle(kite_components::KiteIconTextButton *button);
// 160 by 32, and kept there whatever text or font the button takes later.
void applyDialogButtonSize(kite_components::KiteIconTextButton *button);

// Switches a window that has a "uninstall_content_stack" page stack between its normal page (0)
// and its busy page (1): the "uninstall_loading_spinner" turns while busy, and the title close
// button closes the window only when not busy. A window without the stack is left as it is.
void setUninstallBusyState(kite_components::KiteWindow *window, bool busy);

// The width of the label column of the advisory dialogs' information rows for a language
// code, compared exactly.
int labelColumnWidthForLanguage(const QString &languageCode);
