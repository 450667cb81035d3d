/*
 * Pictures the launcher's settings dialog and change-log dialog over the main window, with the
 * dialog's neighbours replaced by fakes. Each public function builds a SettingsScene, which shows
 * the window and the dialog, then picks a tab or opens a further dialog, checks the texts and
 * saves the layered picture. The scene writes the language and speed into process-wide singletons
 * before it builds the dialog, and its destructor sets the language back to English. A failed
 * QVERIFY only returns from the function it stands in, so callers check scene.dialog and the
 * returned pointers before using them.
 */
#include "shots_settings.h"

#include "ScreenShots.h"
#include "Setting/NxSDKSetting.h"
#include "NetWork/LaunchDomainManager.h"
#include "Setting/updatelogdialog.h"
#include "TopBar/settingdialog.h"
#include "nxcrypto/NxCryptoLaunchManager.h"
#include "veldmaklauncher.h"

#include "FakeSettingLogUpload.h"
#include "FakeSettingUpdateCheck.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "RecordingSpeedLimit.h"

#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteStackedWidget.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"
#include "ProcessServices.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPainter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

namespace {

void useLanguage(const QString &code)
{
    // The style manager and the translation manager each keep their own language, so both are set
    // together.
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// The window with the windows over it, each where it stands on the screen.
QImage layered(QWidget &window, const QList<QWidget *> &over)
{
    // The canvas has the window's size in device pixels and carries the same ratio, so the painter
    // works in logical coordinates. With the window at (100, 80), a dialog at (300, 200) is
    // painted at (200, 120). Later entries of the list cover earlier ones.
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), screens::pictureOf(window));
    for (QWidget *widget : over)
        painter.drawImage(widget->pos() - window.pos(), screens::pictureOf(*widget));
    painter.end();
    return canvas;
}

// The settings dialog's surroundings for one shot: the main window on screen and the
// dialog's neighbours played by fakes.
class SettingsScene
{
public:
    // Brings up window and dialog in the state to be pictured. The upload flag, language and
    // speeds are set before the dialog is built, so it finds them in place from the start. If the
    // window is not exposed in time, the constructor returns early and dialog stays null, which is
    // why each user of a scene checks it first.
    SettingsScene(const QString &language, qint64 speed, bool uploading = false)
        : m_window(language, nullptr, processViews())
    {
        m_upload.uploading = uploading;
        useLanguage(language);
        NxSDKSetting::instance()->setLanguage(language);
        NxSDKSetting::instance()->setDownloadSpeed(speed);
        NxSDKSetting::instance()->setDownloadSpeedLimit(speed);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        SettingDialogServices services;
        services.logUpload = &m_upload;
        services.updateCheck = &updates;
        services.speedLimit = &m_engine;
        // Fixed facts keep the pictures independent of the machine that takes them.
        services.deviceFacts = [] {
            return SettingDeviceFacts{QStringLiteral("13th Gen Intel(R) Core(TM) i7-13700K"),
                                      {QStringLiteral("NVIDIA GeForce RTX 4070")}, QStringLiteral("31.8 GB"),
                                      QStringLiteral("3f2a9c41d07e4b8a9e6b1c5d2f8a7e40")};
        };
        services.updateLog = [] { return UpdateLogServices(); };
        dialog = new NxSDKSettingDialog(QStringLiteral("NxSDKSettingDialog"), &m_window, services);
        dialog->prepareForShow();
        dialog->ShowToCenter(&m_window, 0);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(50);
    }
    ~SettingsScene()
    {
        if (dialog)
            dialog->close();
        // Runs pending deleteLater calls now, while all members still exist. Members are destroyed
        // in reverse order, so m_engine and m_upload go before m_window; a dialog left to the
        // window would outlive services it holds pointers to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useLanguage(QStringLiteral("en_US"));
        NxSDKSetting::instance()->setLanguage(QStringLiteral("en_US"));
    }

    void showTab(int index)
    {
        // Selects the page through the dialog's own list, as a click would: row 0 is General, 1
        // Download and 2 About. The wait lets the page settle before it is checked or pictured.
        dialog->findChild<kite_components::KiteListWidget *>()->setCurrentRow(index);
        QTest::qWait(50);
    }

    bool save(const QString &name, const QList<QWidget *> &over = {})
    {
        // The settings dialog comes first, so the windows in over are painted on top of it.
        QList<QWidget *> windows{dialog.data()};
        windows.append(over);
        for (QWidget *widget : std::as_const(windows)) {
            // A window reaching past the main window would be cut off by the canvas, so the shot
            // is refused rather than saved incomplete.
            if (!QRect(m_window.pos(), m_window.size()).contains(QRect(widget->pos(), widget->size())))
                return false;
        }
        return screens::save(layered(m_window, windows), name);
    }

    // A change-log dialog over the settings dialog, centred as the About page opens it.
    UpdateLogDialog *openUpdateLog(const UpdateLogServices &services)
    {
        auto *log = new UpdateLogDialog(dialog, services);
        // The dialog deletes itself after close(), so a caller must not use the pointer once
        // events have run after that.
        log->setAttribute(Qt::WA_DeleteOnClose);
        // Modality has to be set before the dialog is shown, as Qt ignores a change on a visible
        // window.
        log->setWindowModality(Qt::ApplicationModal);
        log->ShowToCenter(dialog, 0);
        return QTest::qWaitForWindowExposed(log) ? log : nullptr;
    }
    QString stateFile() const { return m_state.filePath(QStringLiteral("launch_domain_state.json")); }

    // Public because settingsDialog emits the update check's signal itself.
    FakeSettingUpdateCheck updates;
    QPointer<NxSDKSettingDialog> dialog;

private:
    RecordingEventSink m_reports; // the usage events stay here
    QTemporaryDir m_state;
    VeldmakLauncher m_window;
    FakeSettingLogUpload m_upload;
    RecordingSpeedLimit m_engine;
};

UpdateLogServices offline()
{
    UpdateLogServices services;
    // Reports no network whatever the machine's real state, which gives updateLog its failure page
    // without a request.
    services.reachability = [] { return QNetworkInformation::Reachability::Disconnected; };
    return services;
}

// A server's description of a version, in the language it serves.
QString changeText(const QString &language)
{
    if (language == QLatin1String("zh_CN"))
        return QStringLiteral("启动更快，下载页面更清晰。");
    if (language == QLatin1String("ru_RU"))
        return QStringLiteral("Более быстрый запуск и понятная страница загрузки.");
    return QStringLiteral("Faster start-up and a clearer download page.");
}

// The dialog's content page, as a good reply leaves it.
void showContentPage(UpdateLogDialog &log)
{
    if (auto *stack = log.findChild<kite_components::KiteStackedWidget *>(QStringLiteral("UpdateLogDialog_stackedWidget")))
        stack->setCurrentIndex(2);
}

// The shown page scrolls: its lower cards lie below the visible part by design, so its texts are
// checked within the scrolled content, which must not be wider than the view.
void scrolledTextsFit(QWidget &dialog, const shots::SettingsTextsFit &textsFit)
{
    kite_components::KiteScrollArea *shown = nullptr;
    for (auto *area : dialog.findChildren<kite_components::KiteScrollArea *>()) {
        // Each page of the stack may have a scroll area and there may be others nested deeper;
        // only the visible one sitting directly in a QStackedWidget is the shown page.
        if (area->isVisible() && area->widget() && qobject_cast<QStackedWidget *>(area->parentWidget()))
            shown = area;
    }
    QVERIFY(shown);
    QVERIFY2(shown->widget()->width() <= shown->viewport()->width(), "the page is wider than its view");
    textsFit(*shown->widget());
    // A label wider than the button or card that holds it is cut off there.
    for (auto *label : shown->widget()->findChildren<kite_components::KiteLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            QVERIFY2(label->parentWidget()->rect().contains(label->geometry()), qPrintable(label->text()));
    }
}

} // namespace

namespace shots {

void settingsDialog(const QString &language, const SettingsTextsFit &textsFit)
{
    // A speed other than 0 gives the Download page its limit; settingsDownloadNoLimit passes 0 for
    // the page without one.
    SettingsScene scene(language, 2097152);
    QVERIFY(scene.dialog);
    textsFit(*scene.dialog);
    QVERIFY(scene.save(QStringLiteral("settings_general_") + language));

    scene.showTab(1);
    textsFit(*scene.dialog);
    QVERIFY(scene.save(QStringLiteral("settings_download_") + language));

    scene.showTab(0);
    // Plays the answer of an update check without running one. The General page is selected again
    // first, so it is what lies behind the tip.
    emit scene.updates.sigNotifyNoUpdate(QStringLiteral("screens"), false);
    QWidget *tip = ModalDialogDriver::findDialog(QStringLiteral("noneedupdatedlg"));
    QVERIFY(tip);
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    QTest::qWait(50);
    textsFit(*tip);
    QVERIFY(scene.save(QStringLiteral("settings_noupdate_tip_") + language, {tip}));
    tip->close();
}

void settingsDownloadNoLimit(const SettingsTextsFit &textsFit)
{
    SettingsScene scene(QStringLiteral("en_US"), 0);
    QVERIFY(scene.dialog);
    scene.showTab(1);
    textsFit(*scene.dialog);
    QVERIFY(scene.save(QStringLiteral("settings_download_nolimit_en_US")));
}

void settingsAbout(const QString &language, const SettingsTextsFit &textsFit)
{
    SettingsScene scene(language, 0);
    QVERIFY(scene.dialog);
    scene.showTab(2);
    scrolledTextsFit(*scene.dialog, textsFit);
    QVERIFY(scene.save(QStringLiteral("settings_about_") + language));
}

void settingsAboutUploading(const SettingsTextsFit &textsFit)
{
    // The third argument marks an upload as running before the dialog is built.
    SettingsScene scene(QStringLiteral("en_US"), 0, true);
    QVERIFY(scene.dialog);
    scene.showTab(2);
    scrolledTextsFit(*scene.dialog, textsFit);
    QVERIFY(scene.save(QStringLiteral("settings_about_uploading_en_US")));
}

void updateLog(const QString &language, const SettingsTextsFit &textsFit)
{
    SettingsScene scene(language, 0);
    QVERIFY(scene.dialog);
    // The language code becomes the key that holds the list of versions, such as "en_US". The
    // three arguments are filled in together, and %3 serves both older entries.
    const QString payload = QStringLiteral(R"({"%1":[
        {"launchVersion":"1.2.8","publishTime":"2026-11-20","versionDesc":"%2"},
        {"launchVersion":"1.2.7","publishTime":"2026-10-02","versionDesc":"%3"},
        {"launchVersion":"1.2.6","publishTime":"2026-08-14","versionDesc":"%3"}]})")
                                .arg(language, changeText(language), QStringLiteral("Fixes and smaller improvements."));
    UpdateLogDialog *log = scene.openUpdateLog(offline());
    QVERIFY(log);
    QTest::qWait(50);
    textsFit(*log);
    QVERIFY(scene.save(QStringLiteral("update_log_network_error_") + language, {log}));
    // Starts as true, so the check below passes only if analysisLogInfo clears it for a payload
    // with entries.
    bool empty = true;
    QVERIFY(log->analysisLogInfo(payload, empty));
    QVERIFY(!empty);
    showContentPage(*log);
    QTest::qWait(50);
    QVERIFY(scene.save(QStringLiteral("update_log_content_") + language, {log}));
    log->close();
}

void updateLogLoadingAndEmpty(const SettingsTextsFit &textsFit)
{
    SettingsScene scene(QStringLiteral("en_US"), 0);
    QVERIFY(scene.dialog);
    // A server that takes the request and never answers keeps the dialog loading.
    QTcpServer silent;
    // Listens on a free local port, which serverPort() then puts into the address for the domain
    // manager.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LaunchDomainManager domains(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()), QString(),
                                scene.stateFile(), [] { return QDateTime::currentMSecsSinceEpoch(); });
    UpdateLogDialog *log = scene.openUpdateLog({&domains, &NxCryptoLaunchManager::instance(), {}});
    QVERIFY(log);
    QTest::qWait(100);
    textsFit(*log);
    QVERIFY(scene.save(QStringLiteral("update_log_loading_en_US"), {log}));
    // Replaces the loading page directly, without waiting for the silent server.
    log->showErrorPage(UpdateLogDialog::NoChangelog);
    QTest::qWait(50);
    textsFit(*log);
    QVERIFY(scene.save(QStringLiteral("update_log_no_changelog_en_US"), {log}));
    log->close();
    // Destroys the closed dialog here, because domains and silent are declared after scene and are
    // gone before its destructor could run the deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace shots
