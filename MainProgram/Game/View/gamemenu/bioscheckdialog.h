#pragma once

#include "Game/View/gamemenu/advisoryparts.h"

#include "KiteWindow.h"

class QHBoxLayout;

namespace kite_components {
class KiteIconTextButton;
} // namespace kite_components

// Tells the player that the processor is an affected 13th or 14th generation Intel model whose
// microcode is older than the fix: the CPU name, the current and the recommended revision and a
// guide. Advisory only: however it is closed, sContinueAfterBiosCheck comes exactly once, before
// the window goes. Application-modal, deleted on close.
class BIOSCheckDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BIOSCheckDialog)

public:
    // recommendedVersion is the revision in upper-case hexadecimal without "0x"; guideUrl may be
    // empty (no link then).
    BIOSCheckDialog(const QString &name, const QString &recommendedVersion, const QString &guideUrl,
                    QWidget *parent = nullptr);
    ~BIOSCheckDialog() override;

    void InitUi();
    void continueAndClose();
    void refreshLabelWidths(const QString &languageCode);

signals:
    void sContinueAfterBiosCheck();

private:
    void addWarning(QVBoxLayout *layout, QWidget *content);
    void addInformation(QVBoxLayout *layout, QWidget *content);
    void addGuide(QVBoxLayout *layout, QWidget *content);
    void addButtons(QVBoxLayout *layout, QWidget *content);

    QString recommendedVersion;
    QString guideUrl;
    bool continued = false;
    advisory::RowLabels rowLabels;
    QHBoxLayout *buttonLayout = nullptr;
    kite_components::KiteIconTextButton *ignoreButton = nullptr;
    kite_components::KiteIconTextButton *guideButton = nullptr;
};
