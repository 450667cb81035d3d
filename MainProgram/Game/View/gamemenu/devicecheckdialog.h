#pragma once

#include "KiteWindow.h"

class QHBoxLayout;

namespace kite_components {
class KiteIconTextButton;
} // namespace kite_components

// Tells the player that the device is below the game's minimum requirements, with one Confirm
// button. Advisory only: callers go on from KiteWindow::sClosed. Application-modal, deleted on
// close; reports "settings" {"checkGpu_panel", "explorer"} when built, then "close" or "confirm".
class DeviceCheckDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceCheckDialog)

public:
    explicit DeviceCheckDialog(const QString &name, QWidget *parent = nullptr);
    ~DeviceCheckDialog() override;

    void InitUi();

private:
    QHBoxLayout *buttonLayout = nullptr;
    kite_components::KiteIconTextButton *confirmButton = nullptr;
};
