#pragma once

#include "TopBar/settingdialogservices.h"

#include "KiteWindow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

namespace kite_components {
class KiteCheckButton;
class KiteComboBox;
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteLineEditFrame;
class KiteLineFrame;
class KiteListWidget;
class KiteScrollArea;
class KiteStackedWidget;
} // namespace kite_components

// The launcher's settings window: a menu of three tabs (General, Download, About) beside a stack
// of their pages. The General page is built with the window, the others when their tab is first
// selected. Every change on a page is stored at once. Deletes itself when closed.
class NxSDKSettingDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKSettingDialog)

public:
    NxSDKSettingDialog(const QString &name, QWidget *parent,
                       const SettingDialogServices &services = SettingDialogServices::launcherDefaults());
    ~NxSDKSettingDialog() override;

    // Called by the opener before showing: rows of 32, the General page shown, the upload state.
    void prepareForShow();
    // Builds the page of a tab the first time it is needed; other calls change nothing.
    void ensureTabLoaded(int index);
    // The About page's upload button for a state (0 idle, 1 uploading, 2 done).
    void applyUploadLogState(int state);
    // The look and editability of the Download page's limit edit and its unit.
    void setSpeedLimitInputEnabled(bool enabled);

public slots:
    void onDownloadSpeedChanged(bool bChecked);
    void onMaxSpeedEditingFinished();
    void onTabIndexChanged(int index);
    void onNoUpdateLauncher(const QString &traceId);

private:
    void InitUi();
    void buildMenu(kite_components::KiteFrame *content);
    void buildStack(kite_components::KiteFrame *content);
    void refreshMenuItems();
    void onUpdateCheckAnswer(const QString &traceId, bool checkFailed);

    // The pages.
    kite_components::KiteScrollArea *commonWidget();
    kite_components::KiteScrollArea *downloadWidget();
    kite_components::KiteScrollArea *aboutWidget();

    // The General page.
    void addLanguageCard(QWidget *page);
    void addStartCard(QWidget *page);
    void addCloseCard(QWidget *page);
    void switchLanguage(int index);
    void applyAutoStart(bool checked);
    void applyAutoPopAfterGameExit(bool checked);
    void onMinimizeToTrayToggled(bool checked);
    void applyDirectClose(bool checked);
    static void applySettingComboStyle(kite_components::KiteComboBox *box);

    // The Download page.
    void buildSpeedLimitEdit(QWidget *parent);
    int speedLimitValue() const;
    void onSpeedLimitTextChanged(const QString &text);
    void onSpeedLimitReturnPressed();

    // The pages' shared parts.
    kite_components::KiteScrollArea *createPage(QWidget **frame, QVBoxLayout **layout);
    QVBoxLayout *createSectionCard(QWidget *page, const QString &titleKey,
                                   kite_components::KiteFrame **card = nullptr);
    kite_components::KiteFrame *createCardFrame(QWidget *parent);
    kite_components::KiteLineFrame *createSeparatorLine(QWidget *parent);
    kite_components::KiteIconTextButton *createActionButton(const QString &textKey, const QString &objectName,
                                                            QWidget *parent);
    kite_components::KiteCheckButton *createCheckButton(const QString &textKey, const QString &objectName,
                                                        QWidget *parent);
    kite_components::KiteCheckButton *createRadioButton(const QString &textKey, const QString &objectName,
                                                        QWidget *parent);
    kite_components::KiteIconTextButton *createRecommendTag(QWidget *parent);

    SettingDialogServices m_services;
    kite_components::KiteListWidget *m_menuList = nullptr;
    kite_components::KiteStackedWidget *m_stackedWidget = nullptr;
    kite_components::KiteIconTextButton *m_noLimitBtn = nullptr;
    kite_components::KiteIconTextButton *m_speedLimitBtn = nullptr;
    kite_components::KiteIconTextButton *m_minimizeToTrayBtn = nullptr;
    kite_components::KiteIconTextButton *m_directCloseBtn = nullptr;
    QPointer<kite_components::KiteIconTextButton> m_uploadLogBtn;
    QPointer<kite_components::KiteIconTextButton> m_uploadingLogBtn;
    QPointer<kite_components::KiteIconTextButton> m_uploadDoneLogBtn;
    kite_components::KiteLineEditFrame *m_speedLimitEdit = nullptr;
    kite_components::KiteLabel *m_unitLabel = nullptr;
    QButtonGroup *m_speedButtons = nullptr;
    QStringList m_tabNames;
    QStringList m_langNameList;
    QStringList m_sysLangList;
    QList<bool> m_tabLoaded;
};
