/*
 * Drives the launcher's Update window with encrypted update orders and checks the outcome through
 * its log output, its widgets and the requests reaching a local content host. The host is started
 * once and shared by the whole run, while the environment with its installation folder is rebuilt
 * around each test row. Order tests build JSON text, have a Python script encrypt it and pass the
 * result to analysisLauncherUpdateInfo. Progress and one failure case skip the order and call the
 * window's task slots directly. Failure notices are found by dialog name and dismissed by clicking
 * their buttons.
 */
#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "groundkit_settings.h"
#include "launcher_shared_settings.h"
#include "translation/TranslationManager.h"

#include "ContentHost.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QProgressBar>
#include <QtTest>

#include <memory>

namespace {

// 32 lower-case hex digits. The upper-case row passes toUpper() of this and expects this exact
// form in the log, so it must stay lower case.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
// Logged when the window gives up and hands back to the old launcher. Tests check its absence as
// well as its presence, so a changed wording would let the negative checks pass unnoticed.
const QString kFailedMark = QStringLiteral("processFailed, restart launcher start");

// The order as the launcher hands it over, encrypted by the Python peer under the build's pair.
QString encryptedText(const QString &text)
{
    const QString script = TestEnvironment::peersDir() + QStringLiteral("/update_order.py");
    // The slice drops argv[0], so the script finds its own path there and its arguments after it,
    // as in a normal start. The run name makes its __main__ block execute.
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import runpy, sys; sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')"),
        {script, QString::fromStdString(groundkit::settings::aesOpenApi()), QStringLiteral("text"), text}));
}

// The size goes in without quotes, so a row can supply raw JSON numbers such as -1 or 1e300.
// Nothing is escaped: a quote or backslash in a value would break the JSON.
QString orderText(const QString &version, const QString &url, const QString &md5, const QString &size)
{
    return QStringLiteral(R"({"launchVersion": "%1", "launchDownloadUrl": "%2", "launchFirstLastMbMd5": "%3",)"
                          R"( "launchFileSize": %4, "forceUpdateLauncher": true})")
        .arg(version, url, md5, size);
}

QString dialogText(QWidget *dialog)
{
    // The cast gives null for a missing dialog or one of another class, and the result is then
    // empty. Callers that require text therefore also check the dialog's type.
    auto *information = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
    return information ? information->GetTextBrowser()->toPlainText() : QString();
}

} // namespace

class UpdateOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptyOrderOnlyLogs();
    void orderTable_data();
    void orderTable();
    void progress_data();
    void progress();
    void byteSizes_data();
    void byteSizes();
    void downloadFailure_data();
    void downloadFailure();
    void failureWithoutText();

private:
    // An installation whose version folder holds the stand-in as the main program.
    void makeInstallation();

    // Null outside init() to cleanup(), which includes the _data functions, as Qt Test runs those
    // before init().
    std::unique_ptr<TestEnvironment> m_env;
    ContentHost m_host;
    QTemporaryDir m_hosted;
};

void UpdateOrderTest::initTestCase()
{
    // Registered by name so that the error type can travel through queued signal connections.
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    // Fixes the language, since the progress test compares English label text.
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
    QVERIFY2(m_host.startWithTestCa(m_hosted.path()), qPrintable(m_host.errorText()));
}

void UpdateOrderTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->setSettings({{QStringLiteral("contentCaFile"), m_host.caFile()}});
    // Must follow setSettings(), so that the reloaded settings include the host's CA file.
    launcher_shared::settings::reload();
    makeInstallation();
}

void UpdateOrderTest::cleanup()
{
    m_env.reset();
}

void UpdateOrderTest::makeInstallation()
{
    const QString folder = m_env->path(QStringLiteral("install/1.2.9"));
    QVERIFY(QDir().mkpath(folder));
    // QFile::copy does not overwrite an existing file, so this relies on a fresh environment. A
    // failed QVERIFY returns from this helper at once, leaving both variables below unset.
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"),
                        folder + QStringLiteral("/VeldmarkLauncherGlobal")));
    m_env->setEnv("VELDMARK_PROGRAM_DIR", folder);
    m_env->setEnv("VELDMARK_STANDIN_EXIT", QStringLiteral("1"));
}

void UpdateOrderTest::emptyOrderOnlyLogs()
{
    MessageLog log;
    Update window;
    window.setCurrentVersion(QStringLiteral("1.2.9"));
    window.analysisLauncherUpdateInfo(QString());
    QStringList serious;
    for (const QString &line : log.lines(QStringLiteral("[Update]"))) {
        // Keeps critical and warning lines only. The exact list comparison below then demands one
        // critical line and no warning.
        if (line.startsWith(QLatin1String("C ")) || line.startsWith(QLatin1String("W ")))
            serious << line;
    }
    QCOMPARE(serious, {QStringLiteral("C [Update]  analysisLauncherUpdateInfo encryptedUpdateInfo is null")});
    QVERIFY(!log.contains(kFailedMark));
    // An empty order leaves the window open, unlike the rejected orders in orderTable.
    QVERIFY(!window.hasClosed());
    UpdateTestAccess access(window);
    QVERIFY(access.textLabel()->text().isEmpty());
    QVERIFY(access.detailLabel()->text().isEmpty());
}

void UpdateOrderTest::orderTable_data()
{
    // The port is known here because initTestCase() has already started the host.
    const QString url = QStringLiteral("https://127.0.0.1:%1/launcher.7z").arg(m_host.port());
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("downloads");
    QTest::addColumn<QString>("logged");

    QTest::newRow("not base64") << "1.2.9" << "%%%not base64%%%" << false << "info is not object";
    QTest::newRow("not an object") << "1.2.9" << encryptedText(QStringLiteral("[1, 2]")) << false << "info is not object";
    QTest::newRow("empty version") << "1.2.9" << encryptedText(orderText("", url, kMd5, "10")) << false
                                   << "curLaunchVersion or launchVersion is empty";
    QTest::newRow("same version") << "1.2.9" << encryptedText(orderText("1.2.9", url, kMd5, "10")) << false << "no update: ";
    QTest::newRow("abc") << "1.2.9" << encryptedText(orderText("abc", url, kMd5, "10")) << false << "no update: ";
    // With no current version the order is expected to get as far as the folder name check, where
    // "../x" would lead out of the parent folder.
    QTest::newRow("../x over no version") << "" << encryptedText(orderText("../x", url, kMd5, "10")) << false
                                          << "launchVersion is no safe folder name";
    QTest::newRow("http address") << "1.2.9"
                                  << encryptedText(orderText("1.2.10", QStringLiteral("http://127.0.0.1:1/l.7z"), kMd5, "10"))
                                  << false << "launchDownloadUrl is no https address";
    QTest::newRow("empty check value") << "1.2.9" << encryptedText(orderText("1.2.10", url, "", "10")) << false
                                       << "launchFirstLastMbMd5 is no MD5 value";
    QTest::newRow("size 0") << "1.2.9" << encryptedText(orderText("1.2.10", url, kMd5, "0")) << false
                            << "launchFileSize is no whole size";
    QTest::newRow("size -1") << "1.2.9" << encryptedText(orderText("1.2.10", url, kMd5, "-1")) << false
                             << "launchFileSize is no whole size";
    // A valid JSON number, but far beyond what a 64-bit integer holds.
    QTest::newRow("size 1e300") << "1.2.9" << encryptedText(orderText("1.2.10", url, kMd5, "1e300")) << false
                                << "launchFileSize is no whole size";
    // Compared as plain text, "1.2.10" would sort before "1.2.9", as '1' is less than '9'. This
    // row needs the parts compared as numbers.
    QTest::newRow("1.2.10 over 1.2.9") << "1.2.9" << encryptedText(orderText("1.2.10", url, kMd5, "10")) << true
                                       << "md5:  " + kMd5 + " , totalBytes:  10";
    QTest::newRow("upper-case check value")
        << "1.2.9" << encryptedText(orderText("1.2.10", url, kMd5.toUpper(), "10")) << true << "md5:  " + kMd5 + " ,";
}

void UpdateOrderTest::orderTable()
{
    QFETCH(QString, current);
    QFETCH(QString, order);
    QFETCH(bool, downloads);
    QFETCH(QString, logged);
    // Catches an encryption step that returned nothing; the window would otherwise take its
    // empty-order path.
    QVERIFY(!order.isEmpty());
    // The host keeps its request list across rows, so only the difference counts.
    const int requestsBefore = m_host.requests().size();
    MessageLog log;
    {
        // The inner scope destroys the window before the last checks, so requests and log lines
        // from its teardown are covered too.
        Update window;
        window.setCurrentVersion(current);
        window.analysisLauncherUpdateInfo(order);
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
        QCOMPARE(log.contains(QStringLiteral("add download task")), downloads);
        // A refused order must log the mark, close the window and enable the close button. An
        // accepted one must do none of these, checked here without waiting for the download.
        QCOMPARE(log.contains(kFailedMark), !downloads);
        QCOMPARE(window.hasClosed(), !downloads);
        QCOMPARE(UpdateTestAccess(window).closeButton()->isEnabled(), !downloads);
    }
    if (!downloads)
        QCOMPARE(m_host.requests().size(), requestsBefore);
    // The order's text never reaches the log.
    QVERIFY(!log.contains(QStringLiteral("\"launchVersion\"")));
}

void UpdateOrderTest::progress_data()
{
    QTest::addColumn<QList<qlonglong>>("reports");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<QStringList>("percents");
    QTest::addColumn<QString>("detail");
    // Reports are increments, not running totals: 1000, 1500 and 2000 of 4000 give 25, 37.5 and 50
    // percent. The detail is 2000/1024 = 1.95 and 4000/1024 = 3.91.
    QTest::newRow("three reports") << QList<qlonglong>{1000, 500, 500} << qlonglong(4000)
                                   << QStringList{"25", "37.5", "50"} << "(1.95KB/3.91KB)";
    // 1536 of 2097152 bytes is 0.073 percent, shown as 0.07. Each side of the detail picks its own
    // unit.
    QTest::newRow("kilobytes of megabytes") << QList<qlonglong>{1536} << qlonglong(2097152) << QStringList{"0.07"}
                                            << "(1.50KB/2.00MB)";
}

void UpdateOrderTest::progress()
{
    QFETCH(QList<qlonglong>, reports);
    QFETCH(qlonglong, total);
    QFETCH(QStringList, percents);
    QFETCH(QString, detail);
    Update window;
    UpdateTestAccess access(window);
    for (int i = 0; i < reports.size(); ++i) {
        window.onTaskProgress(QStringLiteral("https://host/l.7z"), reports.at(i), total);
        QCOMPARE(access.textLabel()->text(), QStringLiteral("Downloading updates: %1%").arg(percents.at(i)));
        // The bar holds whole percents, cut rather than rounded: 37.5 gives 37 and 0.07 gives 0.
        QCOMPARE(access.progressBar()->value(), int(percents.at(i).toDouble()));
    }
    QCOMPARE(access.detailLabel()->text(), detail);
}

void UpdateOrderTest::byteSizes_data()
{
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<QString>("text");
    // Units change at 1024, and plain bytes carry no decimals.
    QTest::newRow("1023") << qlonglong(1023) << "1023B";
    QTest::newRow("1024") << qlonglong(1024) << "1.00KB";
    QTest::newRow("2 MiB") << qlonglong(2097152) << "2.00MB";
    QTest::newRow("1") << qlonglong(1) << "1B";
    QTest::newRow("2^30") << qlonglong(1073741824) << "1.00GB";
}

void UpdateOrderTest::byteSizes()
{
    QFETCH(qlonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
}

void UpdateOrderTest::downloadFailure_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("Ok") << false;
    QTest::newRow("close button") << true;
}

// A 404 of the content host: the task's pre-check text in the notice, and either way out of it
// gives control back to the old launcher.
void UpdateOrderTest::downloadFailure()
{
    QFETCH(bool, closeButton);
    m_host.setRules(QJsonObject{{QStringLiteral("/missing.7z"), QJsonObject{{QStringLiteral("status"), 404}}}});
    const QString url = QStringLiteral("https://127.0.0.1:%1/missing.7z").arg(m_host.port());
    MessageLog log;
    Update window;
    window.setCurrentVersion(QStringLiteral("1.2.9"));
    window.analysisLauncherUpdateInfo(encryptedText(orderText("1.2.10", url, kMd5, "10")));
    // Keeps the event loop running while waiting, which the network reply needs to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(ModalDialogDriver::findDialog(QStringLiteral("Update_onTaskFailed")), 60000);
    auto *dialog = qobject_cast<kite_components::KiteSmallInformationDialog *>(
        ModalDialogDriver::findDialog(QStringLiteral("Update_onTaskFailed")));
    QVERIFY(dialog);
    QVERIFY(UpdateTestAccess(window).closeButton()->isEnabled());
    QVERIFY(log.contains(QStringLiteral("errorString:  Download link verification failed. Please try again.")));
    QVERIFY(!dialogText(dialog).isEmpty());
    // The numeric code stands in the notice only when no error text came with the failure; see
    // failureWithoutText().
    QVERIFY(!dialogText(dialog).contains(QStringLiteral("(-99)")));
    // Control must not go back while the notice is still open; the mark is expected only after the
    // click below.
    QVERIFY(!log.contains(kFailedMark));
    if (closeButton)
        QVERIFY(ModalDialogDriver::clickButton(dialog->GetCloseButton()));
    else
        QVERIFY(ModalDialogDriver::clickButton(
            dialog->findChild<QAbstractButton *>(QStringLiteral("dialog_default_buttons_default_yes_"))));
    QTRY_VERIFY(log.contains(kFailedMark));
    QVERIFY(window.hasClosed());
}

void UpdateOrderTest::failureWithoutText()
{
    Update window;
    // UnknownNetworkError has the value 99, and with an empty error text the notice must show it
    // negated as (-99).
    window.onTaskFinished(QStringLiteral("https://host/l.7z"), false, QNetworkReply::UnknownNetworkError, QString(), QString());
    QWidget *dialog = ModalDialogDriver::findDialog(QStringLiteral("Update_onTaskFailed"));
    // The macro repeats the assignment until it yields a dialog, so the pointer is valid for the
    // check below.
    QTRY_VERIFY((dialog = ModalDialogDriver::findDialog(QStringLiteral("Update_onTaskFailed"))));
    QVERIFY2(dialogText(dialog).contains(QStringLiteral("(-99)")), qPrintable(dialogText(dialog)));
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it, under
// this source file's name.
QTEST_MAIN(UpdateOrderTest)
#include "tst_updateorder.moc"
