#pragma once

#include <QString>

class QWidget;

namespace kite_components {
class KiteIconTextButton;
class KiteWindow;
} // namespace kite_components

// The uninstall confirmation "uninstall_ensure_dlg": an image, then the page stack
// "uninstall_content_stack" with the confirm page (title, text, Cancel and Confirm) and the
// busy page (the "uninstall_loading_spinner" and a wait line) that setUninstallBusyState
// switches to. Title bar hidden, application-modal, deleted on close; not shown yet.
struct UninstallConfirmWindow
{
    kite_components::KiteWindow *window = nullptr;
    kite_components::KiteIconTextButton *cancel = nullptr;
    kite_components::KiteIconTextButton *confirm = nullptr;

    static UninstallConfirmWindow build(QWidget *parent);
};
