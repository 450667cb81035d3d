#pragma once

#include "KiteBlockingDialog.h"

#include <QPointer>

namespace kite_components {
class KiteFrame;
class KiteIconTextButton;
} // namespace kite_components

class NxSDKSetting;
class QVBoxLayout;

// Asks once what the main window's close button should mean: minimise the launcher to the
// tray or close and exit it. The two choices act as one two-way switch; confirming stores the
// choice as the settings store's "DirectClose" and ends the modal run with 1, the title close
// button ends it with 2 and stores nothing.
class NxConfigCloseDialog : public kite_components::KiteBlockingDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxConfigCloseDialog)

public:
    // settings is the store the choice goes to; null means the process-wide one.
    NxConfigCloseDialog(const QString &name, QWidget *parent, NxSDKSetting *settings = nullptr);
    ~NxConfigCloseDialog() override;

    // The choice as it stands: true exits, false minimises to the tray.
    bool isDirectClose() const { return m_isDirectClose; }

private:
    void initUi();
    void styleChrome();
    kite_components::KiteFrame *addOptionFrame(QVBoxLayout *totalLayout, const QString &frameName,
                                               kite_components::KiteIconTextButton *option,
                                               const QString &explanationName,
                                               const QString &explanationKey);
    void styleConfirmButton();

    void onTitleCloseClicked();
    void onTrayToggled(bool checked);
    void onDirectCloseToggled(bool checked);
    void onConfirmClicked();

    NxSDKSetting *m_settings = nullptr;
    QPointer<kite_components::KiteIconTextButton> m_quit2SysTray;
    QPointer<kite_components::KiteIconTextButton> m_directClose;
    bool m_isDirectClose = false;
};
