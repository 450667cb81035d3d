#pragma once

#include "Game/Model/gamedialoghost.h"

class QWidget;

// The game model's notices as the launcher's dialogs and toasts, parented to and centred on
// window(); with no window a dialog opens as a window of its own, and the download failure is
// not shown.
class WindowDialogHost : public GameDialogHost
{
public:
    // The window a notice is parented to and centred on; null when there is none.
    virtual QWidget *window() const = 0;

    void showUpdateNeeded(std::function<void()> ok, std::function<void()> closeButton) override;
    bool showDownloadFailure(bool firstInstall, const QString &body, std::function<void()> closed) override;
    void showInstallError(const QString &name, const QString &title) override;
    void showErrorToast(const QString &text) override;
};
