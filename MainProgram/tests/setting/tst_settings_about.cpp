// The settings dialog's About page: the upload buttons following the uploader, the result of
// an upload, the update check and the change log's button, the device facts copied, and the
// legal pages.
#include "SettingDialogKit.h"

#include "ModalDialogDriver.h"
#include "Setting/NxSDKSetting.h"
#include "UrlRecorder.h"
#include "commontool/LauncherVersion.h"
#include "launcher_core_settings.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "ToastWidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QtTest>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteListWidget;
using kite_components::ToastWidget;

// Each test makes its own kit, opens a real dialog, clicks buttons found by object name and then
// compares the fakes, the recorded events, the toast or the opened URLs. An upload stays pending
// until the test calls finish on the fake, which lets the states in between be checked.
class TestSettingsAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uploadingWhenBuilt();
    void uploadButtonsFollowTheUploader();
    void refusedUploadWarns();
    void uploadResult_data();
    void uploadResult();
    void oneResultEventPerUpload();
    void refusedCheckDoesNothing();
    void checkUpdateOncePerPause();
    void checkUpdateHiddenOutsideRelease();
    void updateLogButtonWaitsForTheDialog();
    void copyText_data();
    void copyText();
    void legalPages_data();
    void legalPages();
    void legalPagesWithoutBase();
};

namespace {

void openAbout(NxSDKSettingDialog *dialog)
{
    // Rows count from zero, so the About page is the third entry of the dialog's list.
    dialog->findChild<KiteListWidget *>()->setCurrentRow(2);
}

KiteIconTextButton *buttonOf(QWidget *dialog, const QString &name)
{
    // Gives null when no child has the name, and the callers use the result directly, so these
    // names must match the dialog's object names.
    return dialog->findChild<KiteIconTextButton *>(name);
}

// Which of the three upload buttons shows: 0 upload, 1 uploading, 2 done; -1 for none or more.
int shownUploadState(QWidget *dialog)
{
    // The order of the names defines the returned numbers.
    const QStringList names{"uploadLauncherLogBtn", "uploadingLauncherLogBtn", "uploadDoneLauncherLogBtn"};
    int shown = -1;
    for (int i = 0; i < names.size(); ++i) {
        // isHidden looks at the button's own flag, whatever its parents do. A second shown button
        // turns the value into -2 and not -1, since with -1 a third one would be taken for the
        // first and returned as 2.
        if (!buttonOf(dialog, names.at(i))->isHidden())
            shown = shown == -1 ? i : -2;
    }
    return shown < 0 ? -1 : shown;
}

QString toastText()
{
    // The toast is one object for the whole process. Its non-empty labels are joined with a bar,
    // so an unexpected extra text makes a comparison fail too.
    ToastWidget *toast = ToastWidget::instance();
    if (!toast->isShow())
        return QString();
    QStringList texts;
    for (const KiteLabel *label : toast->findChildren<KiteLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts.join(QLatin1Char('|'));
}

QStringList uploadResults(const SettingDialogKit &kit)
{
    // One entry per reported upload, in order: "1" for success, "2" for a network failure, "3" for
    // another failure.
    QStringList results;
    for (const RecordingEventSink::Event &event : kit.settingEvents()) {
        if (event.params.value("sub_category") == QLatin1String("upload_log"))
            results.append(event.params.value("result").toString());
    }
    return results;
}

void setLegalBase(TestEnvironment &env, const QString &base)
{
    env.setSettings({{"legalPagesBaseUrl", base}});
    // The settings are held in memory, so the new base takes effect only after a reload.
    launcher_core::settings::reload();
}

} // namespace

void TestSettingsAbout::initTestCase()
{
    SettingDialogKit::prepareProcess();
}

void TestSettingsAbout::init()
{
    // A toast left by the previous test would otherwise be read as this one's.
    ToastWidget::instance()->hideToast();
}

void TestSettingsAbout::uploadingWhenBuilt()
{
    SettingDialogKit kit;
    // Set before the dialog is built, which therefore has to ask the uploader for its state and
    // cannot rely on a later signal.
    kit.upload.uploading = true;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    QCOMPARE(shownUploadState(dialog), 1);
    QVERIFY(!buttonOf(dialog, "uploadingLauncherLogBtn")->isEnabled());
    // Preparing the dialog again during an upload must not bring the upload button back.
    dialog->prepareForShow();
    openAbout(dialog);
    QCOMPARE(shownUploadState(dialog), 1);
    dialog->close();
}

void TestSettingsAbout::uploadButtonsFollowTheUploader()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    QCOMPARE(shownUploadState(dialog), 0);
    buttonOf(dialog, "uploadLauncherLogBtn")->click();
    QCOMPARE(kit.upload.requesters.size(), 1);
    QCOMPARE(kit.upload.requesters.at(0).data(), dialog);
    QCOMPARE(shownUploadState(dialog), 1);
    kit.upload.finish(true);
    QCOMPARE(shownUploadState(dialog), 2);
    QVERIFY(!buttonOf(dialog, "uploadDoneLauncherLogBtn")->isEnabled());
    dialog->close();

    // The done state belongs to the dialog that saw the upload finish; a new dialog starts with
    // the upload button.
    NxSDKSettingDialog *second = kit.openDialog();
    openAbout(second);
    QCOMPARE(shownUploadState(second), 0);
    buttonOf(second, "uploadLauncherLogBtn")->click();
    kit.upload.finish(false, "failed", UploadLogErrorCode::ArchiveFailed);
    // A failure returns to the upload button, so the user can try again.
    QCOMPARE(shownUploadState(second), 0);
    second->close();
}

void TestSettingsAbout::refusedUploadWarns()
{
    SettingDialogKit kit;
    // The fake turns the request down, so the button must not switch to the uploading state.
    kit.upload.acceptTrigger = false;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    buttonOf(dialog, "uploadLauncherLogBtn")->click();
    QCOMPARE(shownUploadState(dialog), 0);
    QCOMPARE(toastText(), QStringLiteral("Too many upload attempts. Please try again later."));
    dialog->close();
}

void TestSettingsAbout::uploadResult_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("dialogOpen");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("result");
    QTest::newRow("success") << true << "" << 0 << true << "Upload Successful" << "1";
    // The toast is the message followed by the negated code in brackets: "Network failed" with 20
    // becomes "Network failed(-20)".
    QTest::newRow("network") << false << "Network failed" << 20 << true << "Network failed(-20)" << "2";
    QTest::newRow("other") << false << "Packing failed" << 6 << true << "Packing failed(-6)" << "3";
    // In the closed rows the dialog is gone before the upload ends, yet toast and event must still
    // come.
    QTest::newRow("success, closed") << true << "" << 0 << false << "Upload Successful" << "1";
    QTest::newRow("network, closed") << false << "Offline" << 20 << false << "Offline(-20)" << "2";
}

void TestSettingsAbout::uploadResult()
{
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(int, code);
    QFETCH(bool, dialogOpen);
    QFETCH(QString, toast);
    QFETCH(QString, result);
    SettingDialogKit kit;
    QPointer<NxSDKSettingDialog> dialog = kit.openDialog();
    openAbout(dialog);
    buttonOf(dialog, "uploadLauncherLogBtn")->click();
    if (!dialogOpen) {
        dialog->close();
        // The dialog is deleted some time after close, so the event loop runs until the pointer is
        // cleared and the result really arrives without a dialog.
        QTRY_VERIFY(dialog.isNull());
    }
    ToastWidget::instance()->hideToast();
    kit.upload.finish(success, message, UploadLogErrorCode(code));
    QCOMPARE(toastText(), toast);
    QCOMPARE(uploadResults(kit), QStringList{result});
    if (dialog)
        dialog->close();
}

void TestSettingsAbout::oneResultEventPerUpload()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *first = kit.openDialog();
    openAbout(first);
    // If this closed dialog still answered the uploader, the one upload below would be reported
    // twice, as "1", "1".
    first->close();
    NxSDKSettingDialog *second = kit.openDialog();
    openAbout(second);
    buttonOf(second, "uploadLauncherLogBtn")->click();
    kit.upload.finish(true);
    QCOMPARE(uploadResults(kit), QStringList{"1"});
    // The done button is showing now, but click() also works on a hidden button as long as it is
    // enabled, so a second upload starts in the same dialog.
    buttonOf(second, "uploadLauncherLogBtn")->click();
    kit.upload.finish(false, "x", UploadLogErrorCode::NetworkFailure);
    QCOMPARE(uploadResults(kit), (QStringList{"1", "2"}));
    second->close();
}

void TestSettingsAbout::refusedCheckDoesNothing()
{
    SettingDialogKit kit;
    kit.allowKeyAction = false;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    KiteIconTextButton *check = buttonOf(dialog, "CheckLauncherUpdate");
    check->click();
    // The pre-check is asked first. When it refuses, the button stays usable, no check runs, and
    // the only event is the "explore" from opening the dialog.
    QCOMPARE(kit.keyActions, QStringList{"check_update"});
    QVERIFY(check->isEnabled());
    QCOMPARE(kit.updates.manualChecks, 0);
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

void TestSettingsAbout::checkUpdateOncePerPause()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    KiteIconTextButton *check = buttonOf(dialog, "CheckLauncherUpdate");
    QVERIFY(!check->isHidden());
    check->click();
    QVERIFY(!check->isEnabled());
    QCOMPARE(kit.updates.manualChecks, 1);
    const RecordingEventSink::Event event = kit.settingEvents().last();
    QCOMPARE(event.params.value("sub_category").toString(), QStringLiteral("check_update"));
    QCOMPARE(event.params.value("version").toString(), veldmark::launcherVersion());
    // A click on a disabled button has no effect, so the count stays at 1.
    check->click();
    QCOMPARE(kit.updates.manualChecks, 1);
    // The button becomes enabled again by itself after the pause, within the macro's default limit
    // of five seconds.
    QTRY_VERIFY(check->isEnabled());
    check->click();
    QCOMPARE(kit.updates.manualChecks, 2);
    dialog->close();
}

void TestSettingsAbout::checkUpdateHiddenOutsideRelease()
{
    SettingDialogKit kit;
    // Must come before openDialog, since the value is copied when the services are put together.
    kit.releaseEnv = false;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    QVERIFY(buttonOf(dialog, "CheckLauncherUpdate")->isHidden());
    QVERIFY(!buttonOf(dialog, "viewLauncherUpdateLog")->isHidden());
    dialog->close();
}

void TestSettingsAbout::updateLogButtonWaitsForTheDialog()
{
    SettingDialogKit kit;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    KiteIconTextButton *view = buttonOf(dialog, "viewLauncherUpdateLog");
    view->click();
    QVERIFY(!view->isEnabled());
    QCOMPARE(kit.settingSubCategories().last(), QStringLiteral("update_log"));
    QPointer<QWidget> log = ModalDialogDriver::findDialog(QStringLiteral("UpdateLogDialog"));
    // click() has returned while the change log is open, so the log does not block its caller; its
    // button stays disabled until the log closes.
    QVERIFY(log);
    QCOMPARE(log->parentWidget(), dialog);
    QVERIFY(!view->isEnabled());
    log->close();
    QTRY_VERIFY(view->isEnabled());
    dialog->close();
}

void TestSettingsAbout::copyText_data()
{
    QTest::addColumn<QStringList>("gpus");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no GPU") << QStringList{} << "CPU: Core %1 X\nRAM: 31.8 GB\nLaunch ID: id-7";
    // The GPUs are numbered from 1, and none gives no GPU line. The %1 and %2 inside the names
    // must come out unchanged, which fails if the text is built by replacing placeholders one
    // after another.
    QTest::newRow("one GPU") << QStringList{"Radeon %2"} << "CPU: Core %1 X\nGPU1: Radeon %2\nRAM: 31.8 GB\nLaunch ID: id-7";
    QTest::newRow("two GPUs") << QStringList{"Arc A770", "GeForce RTX 4070"}
                              << "CPU: Core %1 X\nGPU1: Arc A770\nGPU2: GeForce RTX 4070\nRAM: 31.8 GB\nLaunch ID: id-7";
}

void TestSettingsAbout::copyText()
{
    QFETCH(QStringList, gpus);
    QFETCH(QString, expected);
    SettingDialogKit kit;
    kit.facts = {QStringLiteral("Core %1 X"), gpus, QStringLiteral("31.8 GB"), QStringLiteral("id-7")};
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    QStringList lines;
    for (const KiteLabel *label : dialog->findChildren<KiteLabel *>()) {
        if (label->text().startsWith("GPU"))
            lines.append(label->text());
    }
    QCOMPARE(lines.size(), gpus.size());
    buttonOf(dialog, "oneClickbtn")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QCOMPARE(toastText(), QStringLiteral("Operation Successful"));
    // Copying shows a toast but records no event of its own.
    QCOMPARE(kit.settingSubCategories(), QStringList{"explore"});
    dialog->close();
}

void TestSettingsAbout::legalPages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("folder");
    QTest::newRow("en_US") << "en_US" << "en";
    // Only zh_TW, ja_JP and ko_KR have a folder of their own in these rows; zh_CN and de_DE go to
    // the English pages.
    QTest::newRow("zh_CN") << "zh_CN" << "en";
    QTest::newRow("zh_TW") << "zh_TW" << "tc";
    QTest::newRow("ja_JP") << "ja_JP" << "ja";
    QTest::newRow("ko_KR") << "ko_KR" << "kr";
    QTest::newRow("de_DE") << "de_DE" << "en";
}

void TestSettingsAbout::legalPages()
{
    QFETCH(QString, language);
    QFETCH(QString, folder);
    SettingDialogKit kit;
    setLegalBase(kit.environment(), QStringLiteral("https://legal.example.test"));
    // The kit's constructor sets en_US, so the row's language has to be set after it.
    NxSDKSetting::instance()->setLanguage(language);
    UrlRecorder desktop;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    buttonOf(dialog, "serviceProtocolLink")->click();
    QCOMPARE(desktop.urls(), QList<QUrl>{QUrl("https://legal.example.test/static/" + folder + "/terms-of-service.html")});
    desktop.clear();
    buttonOf(dialog, "privacyPolicyLink")->click();
    QCOMPARE(desktop.urls(), QList<QUrl>{QUrl("https://legal.example.test/static/" + folder + "/privacy-policy.html")});
    QCOMPARE(kit.settingSubCategories(), (QStringList{"explore", "service_log", "privacy_log"}));
    QVERIFY(buttonOf(dialog, "childrenPrivacyPolicyLink")->isHidden());
    dialog->close();
    // The reloaded settings belong to the process, so the base is emptied again for the tests that
    // follow.
    setLegalBase(kit.environment(), QString());
}

void TestSettingsAbout::legalPagesWithoutBase()
{
    SettingDialogKit kit;
    setLegalBase(kit.environment(), QString());
    UrlRecorder desktop;
    NxSDKSettingDialog *dialog = kit.openDialog();
    openAbout(dialog);
    buttonOf(dialog, "serviceProtocolLink")->click();
    // Without a base no page is opened, but the click is still reported.
    QVERIFY(desktop.urls().isEmpty());
    QCOMPARE(kit.settingSubCategories(), (QStringList{"explore", "service_log"}));
    dialog->close();
}

QTEST_MAIN(TestSettingsAbout)
#include "tst_settings_about.moc"
