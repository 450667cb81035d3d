#pragma once

#include "Game/View/gamemenu/advisoryparts.h"

#include "KiteWindow.h"

class QHBoxLayout;

namespace kite_components {
class KiteIconTextButton;
} // namespace kite_components

// Tells the player that the graphics driver is older than the recommended one: the installed
// and the recommended version, with an optional link to the driver. Advisory only: however it
// is closed, sContinueAfterGpuDriverTip comes exactly once, before the window goes.
// Application-modal, deleted on close.
class GPUDriverTipDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GPUDriverTipDialog)

public:
    // guideUrl may be empty (no link then).
    GPUDriverTipDialog(const QString &name, const QString &gpuModel, const QString &currentVersion,
                       const QString &recommendedVersion, const QString &guideUrl, QWidget *parent = nullptr);
    ~GPUDriverTipDialog() override;

    void InitUi();
    void continueAndClose();
    void refreshLabelWidths(const QString &languageCode);

signals:
    void sContinueAfterGpuDriverTip();

private:
    void addInformation(QVBoxLayout *layout, QWidget *content);
    void addButtons(QVBoxLayout *layout, QWidget *content);

    QString gpuModel;
    QString currentVersion;
    QString recommendedVersion;
    QString guideUrl;
    bool continued = false;
    advisory::RowLabels rowLabels;
    QHBoxLayout *buttonLayout = nullptr;
    kite_components::KiteIconTextButton *ignoreButton = nullptr;
    kite_components::KiteIconTextButton *updateButton = nullptr;
};
