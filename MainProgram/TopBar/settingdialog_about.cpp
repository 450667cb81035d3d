// The settings dialog's About page: the launcher version with the change log and the update
// check, the client log with its upload, the device's facts with a copy button, and the legal
// pages.
#include "TopBar/settingdialog.h"

#include "CommonWidget/externallink.h"
#include "LauncherConstants.h"
#include "Report/SettingsEventReports.h"
#include "Setting/NxSDKSetting.h"
#include "Setting/updatelogdialog.h"
#include "TopBar/settinglogupload.h"
#include "TopBar/settingupdatecheck.h"
#include "commontool/LauncherVersion.h"
#include "launcher_core_settings.h"
#include "log/NxSdkTraceLogManager.h"
#include "translation/TranslationManager.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteScrollArea.h"
#include "ToastWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteScrollArea;
using kite_components::ToastWidget;

namespace {

// The category passed with the reports sent from this page; the second argument of each report
// names the action.
const QString kCategory = QStringLiteral("launcher_setting");
// Shared by the three upload buttons. They replace each other in one row, so equal widths keep the
// row from jumping when the state changes.
constexpr int kButtonWidth = 166;
constexpr int kToastMs = 3000;
// The uploader's code for a failed network.
constexpr int kUploadNetworkFailure = 20;

// Adds an empty row to the card and returns it for filling. The card's layout takes ownership of
// the row. The row has no margins of its own, so the card's margins alone set the distance to the
// border.
QHBoxLayout *addRow(QVBoxLayout *card, int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    card->addLayout(row);
    return row;
}

// A grey line of the device card. The text is complete when it arrives here; the memory line is
// the exception, created empty and filled by its caller.
KiteLabel *deviceLine(QWidget *parent, const QString &text, int pixelSize)
{
    auto *label = new KiteLabel(parent);
    label->SetText(text);
    label->SetBaseFont(pixelSize, QFont::Normal);
    label->SetTextColorParams(QStringLiteral("#59FFFFFF"));
    return label;
}

// A button made to look like a link: coloured text, no background and no inner margins, so its
// text starts exactly at the row's edge. The caller connects the click.
KiteIconTextButton *linkButton(QWidget *parent, const QString &key)
{
    auto *button = new KiteIconTextButton(parent);
    button->SetText(key);
    button->SetBaseFont(13, QFont::Normal);
    button->SetTextColorParams(QStringLiteral("#FFB61A"));
    button->SetBackgroundColorParams(QStringLiteral("transparent"));
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    return button;
}

IconParams uploadIcon(const QString &path, const QString &color, int size)
{
    IconParams params;
    params.icon_path_ = path;
    params.color_params_ = color;
    params.size_ = QSize(size, size);
    return params;
}

// The part of the look that the three upload buttons have in common. Each style method calls it
// first and then sets its own background, icon and width; a change here reaches all three.
void applyUploadButtonFrame(KiteIconTextButton *button, const QString &textColor)
{
    button->SetBorderWidth(1);
    button->SetBorderRadius(kite_components::BorderRadiusParams{4, 4, 4, 4});
    button->SetBorderColorParams(QStringLiteral("#4C4C4C"));
    button->SetBaseFont(13, QFont::Normal);
    button->SetTextColorParams(textColor);
    button->SetLayoutMargins(QMargins(0, 4, 0, 4));
}

// For events that carry nothing but their name. Events with a version or a result call the other
// report functions directly.
void track(const QString &subCategory)
{
    reportSettingsEvent(kCategory, subCategory);
}

// The legal pages' folder for the stored language.
QString legalFolder()
{
    // Built on the first call and kept. Languages that are not listed fall back to the English
    // folder, so a newly added language opens the English pages until it gets an entry here.
    static const QHash<QString, QString> folders{{QStringLiteral("zh_TW"), QStringLiteral("tc")},
                                                 {QStringLiteral("ja_JP"), QStringLiteral("ja")},
                                                 {QStringLiteral("ko_KR"), QStringLiteral("kr")}};
    // The language is read at each click, so a language switched while the dialog is open counts
    // for the next page opened.
    return folders.value(NxSDKSetting::instance()->language(), QStringLiteral("en"));
}

void openLegalPage(const QString &page)
{
    const QString base = QString::fromStdString(launcher_core::settings::legalPagesBaseUrl());
    openExternalLink(base + QStringLiteral("/static/") + legalFolder() + QLatin1Char('/') + page);
}

} // namespace

// The look of the idle button, the only one of the three that can be clicked, which is why it
// alone gets separate colours for hover and press.
void NxSDKSettingDialog::applyUploadLogButtonStyle(KiteIconTextButton *button)
{
    applyUploadButtonFrame(button, QStringLiteral("#FFFFFF"));
    button->SetBackgroundColorParams({{KiteButton::Normal, Qt::Unchecked}}, QStringLiteral("#171717"));
    button->SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, QStringLiteral("#656565"));
    button->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, QStringLiteral("#656565"));
    button->SetBackgroundColorParams({{KiteButton::Disabled, Qt::Unchecked}}, QStringLiteral("#2F2F3D"));
    button->SetIconVisible(false);
    if (QPointer<KiteLabel> text = button->GetTextLabel()) {
        // The label's own fixed width, which its size hint and so the button's width follow; a
        // plain widget width would leave the button as narrow as the text and cut it off.
        text->SetFixedWidth(kButtonWidth);
        // The label is now wider than its text, so the text must be centred within the label
        // itself.
        text->setAlignment(Qt::AlignCenter);
    }
}

// The look while an upload runs: dimmed text and a turning icon. The width is locked on the button
// here, not on the label, because icon and text share the space.
void NxSDKSettingDialog::applyUploadingLogButtonStyle(KiteIconTextButton *button)
{
    applyUploadButtonFrame(button, QStringLiteral("#4DFFFFFF"));
    button->SetBackgroundColorParams(QStringLiteral("#1717174D"));
    button->SetIconParams(uploadIcon(QStringLiteral(":/images/svgs/loading-icon.svg"), QStringLiteral("#6b6b6b"), 16));
    button->SetBaseIconSize(QSize(16, 16));
    if (QPointer<KiteLabel> icon = button->GetIconLabel())
        icon->SetRotate(true);
    button->SetLayoutSpacing(4);
    button->SetLockedWidth(kButtonWidth);
    button->SetTextAlignment(Qt::AlignCenter);
}

// The look after a successful upload: normal text colour with a small green mark in front.
// addLogCard sets the margins again later, and those later values are the ones that hold.
void NxSDKSettingDialog::applyUploadDoneLogButtonStyle(KiteIconTextButton *button)
{
    applyUploadButtonFrame(button, QStringLiteral("#FFFFFF"));
    button->SetBackgroundColorParams(QStringLiteral("#171717"));
    button->SetIconParams(uploadIcon(QStringLiteral(":/images/svgs/upload_succeed.svg"), QStringLiteral("#34C759"), 8));
    button->SetBaseIconSize(QSize(8, 8));
    button->SetLayoutSpacing(2);
    button->SetLockedWidth(kButtonWidth);
    button->SetTextAlignment(Qt::AlignCenter);
}

// Builds the whole page once. The cards append themselves to the page's layout, so the order of
// the add calls is the order on screen.
KiteScrollArea *NxSDKSettingDialog::aboutWidget()
{
    QWidget *page = nullptr;
    QVBoxLayout *layout = nullptr;
    KiteScrollArea *area = createPage(&page, &layout);
    layout->setContentsMargins(0, 0, 16, 12);
    addVersionCard(page);
    addLogCard(page);
    addDeviceCard(page);
    addLegalCard(page);
    auto *footer = new KiteLabel(page);
    footer->SetBaseFont(12, QFont::Normal);
    footer->SetTextColorParams(QStringLiteral("#59FFFFFF"));
    footer->SetContentsMargins(0, 0, 0, 5);
    // The footer is not translated, so its font is fixed to the one for en_US whatever language is
    // in use.
    footer->setFixedFontFamily(QStringLiteral("en_US"));
    footer->SetText(QStringLiteral("© Nimbral. All rights reserved."));
    layout->addWidget(footer);
    // Takes up the spare height, so that the cards stay together at the top on a short page.
    layout->addStretch();
    return area;
}

// Builds its card by hand instead of through createSectionCard, because the title line also
// carries the version at its right end.
void NxSDKSettingDialog::addVersionCard(QWidget *page)
{
    KiteFrame *card = createCardFrame(page);
    page->layout()->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 14, 12);
    layout->setSpacing(10);
    QHBoxLayout *title = addRow(layout, 16);
    auto *name = new KiteLabel(card);
    name->SetText(QStringLiteral("Launcher Version"));
    name->SetBaseFont(14, QFont::Normal);
    name->SetTextColorParams(QStringLiteral("#FFFFFF"));
    title->addWidget(name);
    title->addStretch();
    auto *version = new KiteLabel(card);
    version->setObjectName(QStringLiteral("launcherVersionLabel"));
    // The version goes in as a separate argument, so the text itself stays the same for every
    // version.
    version->SetText(QStringLiteral("Launcher Currrent VersionV%1"), {veldmark::launcherVersion()});
    version->SetBaseFont(13, QFont::Normal);
    version->SetTextColorParams(QStringLiteral("#59CECECE"));
    title->addWidget(version);
    layout->addWidget(createSeparatorLine(card));
    QHBoxLayout *buttons = addRow(layout, 16);
    KiteIconTextButton *updateLog =
        createActionButton(QStringLiteral("view update log"), QStringLiteral("viewLauncherUpdateLog"), card);
    // The button is handed on to the slot, which disables it while the log is open. The dialog as
    // context ends the connection together with the dialog.
    connect(updateLog, &KiteButton::clicked, this, [this, updateLog] { openUpdateLog(updateLog); });
    buttons->addWidget(updateLog);
    KiteIconTextButton *check =
        createActionButton(QStringLiteral("check newest version"), QStringLiteral("CheckLauncherUpdate"), card);
    // The button is always created and only its visibility depends on the environment, so the code
    // below needs no null check.
    check->setVisible(m_services.releaseEnv);
    connect(check, &KiteButton::clicked, this, [this, check] { checkNewestVersion(check); });
    buttons->addWidget(check);
    buttons->addStretch();
}

// Creates one button for each upload state side by side and shows one at a time through
// applyUploadLogState. Switching whole buttons avoids restyling a single one at every change.
void NxSDKSettingDialog::addLogCard(QWidget *page)
{
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("PC log"));
    // The widget the card's layout is installed on. The buttons are created as its children, so
    // they live as long as the card.
    QWidget *frame = card->parentWidget();
    QHBoxLayout *row = addRow(card, 16);
    KiteIconTextButton *folder = createActionButton(QStringLiteral("view PC log"), QStringLiteral("viewPCLogBtn"), frame);
    connect(folder, &KiteButton::clicked, this, [] {
        track(QStringLiteral("exe_log"));
        openLocalFolder(QDir::toNativeSeparators(launcher::mainAppLogDir()));
    });
    row->addWidget(folder);
    m_uploadLogBtn = new KiteIconTextButton(frame);
    m_uploadLogBtn->setObjectName(QStringLiteral("uploadLauncherLogBtn"));
    m_uploadLogBtn->SetText(QStringLiteral("setting_upload_pc_log"));
    applyUploadLogButtonStyle(m_uploadLogBtn);
    m_uploadingLogBtn = new KiteIconTextButton(frame);
    m_uploadingLogBtn->setObjectName(QStringLiteral("uploadingLauncherLogBtn"));
    m_uploadingLogBtn->SetText(QStringLiteral("setting_log_uploading"));
    applyUploadingLogButtonStyle(m_uploadingLogBtn);
    m_uploadDoneLogBtn = new KiteIconTextButton(frame);
    m_uploadDoneLogBtn->setObjectName(QStringLiteral("uploadDoneLauncherLogBtn"));
    m_uploadDoneLogBtn->SetText(QStringLiteral("setting_log_upload_done"));
    applyUploadDoneLogButtonStyle(m_uploadDoneLogBtn);
    for (KiteIconTextButton *button : {m_uploadLogBtn.data(), m_uploadingLogBtn.data(), m_uploadDoneLogBtn.data()})
        row->addWidget(button);
    row->addStretch();

    // Without this call all three buttons would appear next to each other. It has to come after
    // they are created, since it skips pointers that are null.
    applyUploadLogState(0);
    // The uploading and done buttons only display a state; they have no click handler and are
    // disabled for good.
    m_uploadingLogBtn->setEnabled(false);
    m_uploadDoneLogBtn->setEnabled(false);
    m_uploadDoneLogBtn->SetLockedWidth(kButtonWidth);
    // Lets the done button grow beyond the common width if a translated text needs more room.
    m_uploadDoneLogBtn->SetAutoExpandWhenFixWidth(true);
    m_uploadDoneLogBtn->SetLayoutMargins(QMargins(5, 5, 5, 5));
    SettingLogUpload *uploader = m_services.logUpload;
    if (uploader) {
        // This connection belongs to this dialog and only switches its buttons: success shows the
        // done button, failure brings the upload button back for another try. The toast and the
        // report come from the connection made next, which does not depend on the dialog.
        connect(uploader, &SettingLogUpload::uploadFinished, this,
                [this](bool success) { applyUploadLogState(success ? 2 : 0); });
        connectUploadResultOnce(uploader);
    }
    connect(m_uploadLogBtn, &KiteButton::clicked, this, &NxSDKSettingDialog::onUploadLogClicked);
    // An upload may have been started from an earlier dialog and still be running when this page
    // is built. The page then begins in the uploading state, and the connection above ends it.
    if (uploader && uploader->isUploading())
        applyUploadLogState(1);
}

// Reads the device facts once, while the page is built, and uses them both for the lines on screen
// and for the text to copy. Without a facts service the values are empty but the card is still
// shown.
void NxSDKSettingDialog::addDeviceCard(QWidget *page)
{
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("Device Info"));
    QWidget *cardFrame = card->parentWidget();
    const SettingDeviceFacts facts = m_services.deviceFacts ? m_services.deviceFacts() : SettingDeviceFacts();
    auto *lines = new KiteFrame(cardFrame);
    lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(8);
    linesLayout->addWidget(deviceLine(lines, QStringLiteral("CPU: %1").arg(facts.cpuName), 13));
    QString gpuText;
    // Numbers the adapters from 1, as in "GPU1: A" and "GPU2: B". Each line is also added to
    // gpuText with a newline at its end. With no adapter gpuText stays empty.
    for (int i = 0; i < facts.gpuNames.size(); ++i) {
        const QString line = QStringLiteral("%1%2: %3").arg(QStringLiteral("GPU"), QString::number(i + 1), facts.gpuNames.at(i));
        linesLayout->addWidget(deviceLine(lines, line, 13));
        gpuText += line + QLatin1Char('\n');
    }
    KiteLabel *memory = deviceLine(lines, QString(), 14);
    memory->setObjectName(QStringLiteral("memorylabel"));
    memory->SetText(QStringLiteral("Memory:"), {facts.memoryText});
    linesLayout->addWidget(memory);
    linesLayout->addWidget(deviceLine(lines, QStringLiteral("%1: %2").arg(QStringLiteral("Launch ID"), facts.launchId), 13));
    card->addWidget(lines);
    // One pass over all parts, so a name holding "%1" is never filled in again.
    m_copyText = QStringLiteral("CPU: %1\n%2%3%4\n%5: %6")
                     .arg(facts.cpuName, gpuText,
                          TranslationManager::instance()->translate(QStringLiteral("Memory:"), QStringLiteral("Global")),
                          facts.memoryText, QStringLiteral("Launch ID"), facts.launchId);
    // In the format above no newline stands between %2 and %3, because gpuText brings its own.
    // With no adapter the memory line therefore follows the CPU line directly, without a blank
    // line.
    QHBoxLayout *row = addRow(card, 16);
    KiteIconTextButton *copy = createActionButton(QStringLiteral("One-click copy"), QStringLiteral("oneClickbtn"), cardFrame);
    connect(copy, &KiteButton::clicked, this, [this] {
        QApplication::clipboard()->setText(m_copyText);
        ToastWidget::instance(this)->showTip(QStringLiteral("Operator succeed"), ToastWidget::Success, kToastMs, false);
    });
    row->addWidget(copy);
    row->addStretch();
}

// The links of this card share one row, kept to the left by the stretch at the end.
void NxSDKSettingDialog::addLegalCard(QWidget *page)
{
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("law information"));
    QWidget *cardFrame = card->parentWidget();
    QHBoxLayout *row = addRow(card, 40);
    KiteIconTextButton *terms = linkButton(cardFrame, QStringLiteral("service protocol"));
    terms->setObjectName(QStringLiteral("serviceProtocolLink"));
    connect(terms, &KiteButton::clicked, this, &NxSDKSettingDialog::openTermsOfService);
    KiteIconTextButton *privacy = linkButton(cardFrame, QStringLiteral("privacy policy"));
    privacy->setObjectName(QStringLiteral("privacyPolicyLink"));
    connect(privacy, &KiteButton::clicked, this, &NxSDKSettingDialog::openPrivacyPolicy);
    // No page is known for it: it stays hidden and opens nothing.
    KiteIconTextButton *children = linkButton(cardFrame, QStringLiteral("children privacy policy"));
    children->setObjectName(QStringLiteral("childrenPrivacyPolicyLink"));
    children->setVisible(false);
    row->addWidget(terms);
    row->addWidget(privacy);
    row->addWidget(children);
    row->addStretch();
}

// Shows the button that belongs to the state and hides the other two; a state outside 0 to 2 hides
// all three. The buttons exist only once the About page is built, and the null checks let the
// method be called before that.
void NxSDKSettingDialog::applyUploadLogState(int state)
{
    if (m_uploadLogBtn)
        m_uploadLogBtn->setVisible(state == 0);
    if (m_uploadingLogBtn)
        m_uploadingLogBtn->setVisible(state == 1);
    if (m_uploadDoneLogBtn)
        m_uploadDoneLogBtn->setVisible(state == 2);
}

// Opens the change log as an application modal window. The button is disabled first, so a second
// click cannot open another window, and is enabled again when the window reports that it was
// closed.
void NxSDKSettingDialog::openUpdateLog(KiteIconTextButton *button)
{
    button->setEnabled(false);
    track(QStringLiteral("update_log"));
    // Without an update log service the window gets default constructed services.
    auto *dialog = new UpdateLogDialog(this, m_services.updateLog ? m_services.updateLog() : UpdateLogServices());
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlag(Qt::Dialog, true);
    // The window is created anew for each click, so it must delete itself on closing; otherwise
    // closed windows would pile up as children of this dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &KiteWindow::sClosed, this, [button] { button->setEnabled(true); });
    dialog->ShowToCenter(this, 0);
}

// The permission check comes first: when it refuses, nothing is reported, no check starts and the
// button stays usable. If no permission function is set, the action is allowed.
void NxSDKSettingDialog::checkNewestVersion(KiteIconTextButton *button)
{
    const QString traceId = NxSdkTraceLogManager::instance()->generateTraceId();
    if (m_services.keyActionAllowed && !m_services.keyActionAllowed(traceId, QStringLiteral("check_update"), this))
        return;
    button->setEnabled(false);
    reportSettingsEventVersion(kCategory, QStringLiteral("check_update"), veldmark::launcherVersion());
    if (m_services.updateCheck)
        m_services.updateCheck->manualCheck();
    // The button comes back after 300 ms whether or not the check has answered; the pause only
    // absorbs double clicks. With the button as context, the timer does nothing if the dialog is
    // gone by then.
    QTimer::singleShot(300, button, [button] { button->setEnabled(true); });
}

// The buttons switch to uploading only when the uploader accepts the request. On a refusal they
// stay as they are and a toast asks the user to wait. The way back from uploading is the
// uploadFinished signal.
void NxSDKSettingDialog::onUploadLogClicked()
{
    if (!m_services.logUpload)
        return;
    if (m_services.logUpload->triggerUpload(this)) {
        applyUploadLogState(1);
        return;
    }
    ToastWidget::instance(this)->showTip(QStringLiteral("Upload_too_freq_please_wait"), ToastWidget::Warning, kToastMs,
                                         false);
}

void NxSDKSettingDialog::connectUploadResultOnce(SettingLogUpload *uploader)
{
    // One result toast and one event per finished upload, however many pages were built and
    // whether or not a dialog is still open.
    const char *connectedMark = "settingDialogResultConnected";
    // The mark is a dynamic property on the uploader itself, so it lasts exactly as long as the
    // connection it stands for. A new uploader has no mark and is connected again.
    if (uploader->property(connectedMark).toBool())
        return;
    uploader->setProperty(connectedMark, true);
    // The application is the receiver, so closing the dialog does not cut the connection.
    connect(uploader, &SettingLogUpload::uploadFinished, qApp, &NxSDKSettingDialog::showLogUploadResult);
}

// Runs without a dialog, so it may not use any member of one; the toast is therefore requested
// without a parent. The reported result is 1 for success, 2 for a network failure and 3 for other
// errors.
void NxSDKSettingDialog::showLogUploadResult(bool success, const QString &message, UploadLogErrorCode errorCode)
{
    ToastWidget *toast = ToastWidget::instance();
    int result = 1;
    if (success) {
        toast->showTip(QStringLiteral("setting_log_upload_succeed"), ToastWidget::Success, kToastMs, false);
    } else {
        const int code = static_cast<int>(errorCode);
        // The code is shown behind the message with a minus sign: code 20 ends the text with
        // "(-20)" and is reported as result 2, while code 7 gives "(-7)" and result 3.
        toast->showTip(message + QStringLiteral("(-") + QString::number(code) + QLatin1Char(')'), ToastWidget::Error,
                       kToastMs, false);
        result = code == kUploadNetworkFailure ? 2 : 3;
    }
    reportSettingsEventResult(kCategory, QStringLiteral("upload_log"), QString::number(result));
}

void NxSDKSettingDialog::openTermsOfService()
{
    track(QStringLiteral("service_log"));
    openLegalPage(QStringLiteral("terms-of-service.html"));
}

void NxSDKSettingDialog::openPrivacyPolicy()
{
    track(QStringLiteral("privacy_log"));
    openLegalPage(QStringLiteral("privacy-policy.html"));
}
