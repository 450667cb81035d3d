#pragma once

#include "KiteWindow.h"

// The installer's window.
class Installer : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Installer)

public:
    explicit Installer(QWidget *parent = nullptr);
    ~Installer() override;

    // The blocking tip that the uninstaller is running.
    void showRunningTip();
};
