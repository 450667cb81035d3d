// The repair attempt behind the dialog: the manifest's outcome, the check of the paths before
// anything is touched, the real validator on fixture trees, the real engine against nginx and
// the content host, the progress figure, cancels and the dialog's end during the work, and the
// attempt's log lines.
#include "Game/View/repair/gamerepairedialog.h"

#include "DownloadGameManager.h"
#include "FileSeam.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"
#include "KiteStyleManager.h"
#include "ToastWidget.h"
#include "log/NxSdkTraceLogManager.h"
#include "translation/TranslationManager.h"

#include "ContentHost.h"
#include "FakeLoginStateSource.h"
#include "GameRepaireDialogTestAccess.h"
#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "NginxPeer.h"
#include "RecordingEventSink.h"
#include "RecordingRepairSource.h"
#include "RepairDialogKit.h"
#include "TestEnvironment.h"
#include "ValidationTree.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>

#include <cerrno>
#include <memory>

using kite_components::KiteLabel;
using kite_components::KiteProgressBar;
using kite_components::ToastWidget;

using repairkit::md5Of;
using repairkit::toastText;
using repairkit::translated;

namespace {

// Passed to beginOperation() in init(), so the expected log lines can be compared whole, trace id
// included.
const QString kTrace = QStringLiteral("0123456789abcdef0123456789abcdef");
// An upper bound, not a delay: the QTRY macros go on as soon as their condition holds, so a
// passing run seldom comes near it.
constexpr int kRunTimeoutMs = 60000;
// A fullwidth comma (U+FF0C) and a space, not a full stop. The fail lines put it between their
// fields, while attemptId follows after a plain space.
const QString kFullStop = QStringLiteral("\uFF0C ");

// Every file under root by relative path, with the MD5 of its content; hidden ones included.
QMap<QString, QString> digestOf(const QString &root)
{
    // Two of these maps are equal exactly when both trees hold the same files with the same
    // content, so one comparison shows a deleted, added or changed file.
    QMap<QString, QString> digest;
    // Directories are not listed, so an empty folder that appears or goes leaves the digest as it
    // was.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        digest.insert(QDir(root).relativeFilePath(path), md5Of(TestEnvironment::readFile(path)));
    }
    return digest;
}

// A disk that is full for the game folder's downloads.
class FullDisk : public FileSeam
{
public:
    // Reports no byte written and hands the reason back through error, so the engine meets ENOSPC
    // without the real disk having to be full.
    size_t writeFile(FILE *file, const void *data, size_t size, int *error) override
    {
        Q_UNUSED(file);
        Q_UNUSED(data);
        Q_UNUSED(size);
        *error = ENOSPC;
        return 0;
    }
};

} // namespace

// Each test gets fresh fixtures from init(). The usual path is makeGame() for the manifest and the
// host's files, writeGame() for the state of the game folder, makeDialog(), startAttempt(), and
// then m_source->answer(), where -1 stands for success and other codes for a failed request.
// Validation and download run on other threads, so the tests wait with QTRY macros, which keep the
// event loop going, before they read the page, the phase or the log.
class TestRepairFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void manifestOutcome_data();
    void manifestOutcome();
    void canceledManifestSuccessChangesNothing();
    void nothingTouched_data();
    void nothingTouched();
    void repairsDamagedAndMissingFiles();
    void nothingToRepair();
    void downloadOutcome_data();
    void downloadOutcome();
    void refusedStartLeavesTheOtherRun();
    void failedFileResumeFileDeleted();
    void manifestMiss();
    void badFileDeleteFailed();
    void duplicateManifestEntriesCountOnce();
    void progressMapping();
    void cancelDuringValidation();
    void destroyedWhileValidating();
    void lateDownloadOutcomeIgnored();
    void runningClientStopped();
    void retryKeepsTraceWithNewAttempt();

private:
    // Needs m_source and m_parent from init(), and m_operations already set if the test wants its
    // own, because the dialog gets its services on construction.
    GameRepaireDialog *makeDialog(const QString &root);
    // A game tree with the good files, served by nginx from a folder of their good versions.
    QList<RepaireFileInfo> makeGame(const QMap<QString, QByteArray> &files, const QString &base);
    // Fills the game folder, which may differ from the good versions in the host folder. A file
    // left out here counts as missing.
    void writeGame(const QMap<QString, QByteArray> &files);
    void startAttempt();
    // An attempt whose validation of many damaged files has just started.
    void startValidationOfManyFiles();
    QString percentText() const;
    double barValue() const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MainWindowCallLog> m_calls;
    std::unique_ptr<RecordingRepairSource> m_source;
    std::unique_ptr<RecordingEventSink> m_events;
    std::shared_ptr<FakeLoginStateSource> m_login;
    std::unique_ptr<QWidget> m_parent;
    std::unique_ptr<MessageLog> m_log;
    // Turns null when the dialog is deleted, also by itself. Tests use isNull() to see that it has
    // closed, and cleanup() can delete it without knowing whether it is still there.
    QPointer<GameRepaireDialog> m_dialog;
    // Not owned. A test that points it at a local object has to delete the dialog before that
    // object goes out of scope.
    const SafeRemoval::FileOperations *m_operations = nullptr;
    // The game's install folder, which the dialog validates and repairs.
    QString m_root;
    // The folder the test servers serve, holding the good version of each manifest file.
    QString m_hostRoot;
};

void TestRepairFlow::initTestCase()
{
    // Done once for all tests. The language has to be fixed first, because the toasts are compared
    // with texts that go through the same translation.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    repairkit::routeEngineLog();
}

void TestRepairFlow::init()
{
    // First, because the game and host folders below are paths inside it.
    m_env = std::make_unique<TestEnvironment>();
    m_calls = std::make_unique<MainWindowCallLog>();
    // Built on the call log, so the log has to exist before it. The last test's source was already
    // reset in cleanup(), so replacing the log above leaves no source behind that refers to the
    // old one.
    m_source = std::make_unique<RecordingRepairSource>(*m_calls);
    m_events = std::make_unique<RecordingEventSink>();
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginStateSource::install(m_login);
    m_parent = std::make_unique<QWidget>();
    m_parent->resize(1280, 720);
    m_parent->show();
    m_log = std::make_unique<MessageLog>();
    m_operations = nullptr;
    m_root = m_env->path(QStringLiteral("game"));
    m_hostRoot = m_env->path(QStringLiteral("host"));
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(QDir().mkpath(m_hostRoot));
    ToastWidget::instance(m_parent.get())->hideToast();
    // Begun anew for each test, since some outcomes end the operation and clear its trace id, as
    // manifestOutcome() checks.
    NxSdkTraceLogManager::instance()->beginOperation(TraceLogEnum::LogModule::GameRepair, kTrace);
}

void TestRepairFlow::cleanup()
{
    // The order matters: first the dialog goes, then the engine and the pool run out, then what
    // they queued is delivered, and only after that are the seam, the log and the other fixtures
    // taken away. Taken away sooner, they could still be in use by a worker thread.
    delete m_dialog.data();
    DownloadGameManager::instance()->waitForExit();
    QThreadPool::globalInstance()->waitForDone();
    // Delivers calls the finished workers left in the queue now, rather than in the middle of the
    // next test.
    QCoreApplication::processEvents();
    FileSeam::install(nullptr);
    ToastWidget::instance()->hideToast();
    m_log.reset();
    m_parent.reset();
    LoginStateSource::install(nullptr);
    m_events.reset();
    m_source.reset();
    m_env.reset();
}

GameRepaireDialog *TestRepairFlow::makeDialog(const QString &root)
{
    GameRepaireServices services;
    services.requestSource = m_source.get();
    // The path is captured by value, so the function stays valid after the caller's string is
    // gone.
    services.installRoot = [root] { return root; };
    // Null unless the test has set its own operations before this call.
    services.fileOperations = m_operations;
    m_dialog = new GameRepaireDialog(QStringLiteral("GameRepaireDialog"), m_parent.get(), services);
    m_dialog->ShowToCenter(m_parent.get(), 0);
    // Lets the dialog handle its show and layout events, so the tests start from a shown page.
    QCoreApplication::processEvents();
    return m_dialog;
}

// A failed QVERIFY returns from this helper only. The test is marked as failed, but the calling
// function goes on.
void TestRepairFlow::writeGame(const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(TestEnvironment::writeFile(m_root + QLatin1Char('/') + it.key(), it.value()));
}

// Writes the good files to the host folder and describes them in the manifest; the game folder
// stays as it is until writeGame(). A QMap runs in key order, so the entries are sorted by path
// whatever order the caller wrote them in, and manifestMiss() relies on that when it picks entry
// 1.
QList<RepaireFileInfo> TestRepairFlow::makeGame(const QMap<QString, QByteArray> &files, const QString &base)
{
    QList<RepaireFileInfo> manifest;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        TestEnvironment::writeFile(m_hostRoot + QLatin1Char('/') + it.key(), it.value());
        RepaireFileInfo file;
        file.file_path = it.key();
        file.full_md5 = md5Of(it.value());
        file.md5 = file.full_md5; // files below 1 MiB: the head-and-tail digest is the whole one
        file.size = it.value().size();
        file.url = base + it.key();
        manifest.append(file);
    }
    return manifest;
}

// Leaves the dialog waiting for the manifest. The request has to be out by the time the slot
// returns, exactly one per attempt, so the test can answer it right afterwards.
void TestRepairFlow::startAttempt()
{
    const int before = m_source->manifestRequests().size();
    m_dialog->slot_switch2Repaire();
    QCOMPARE(m_source->manifestRequests().size(), before + 1);
}

void TestRepairFlow::startValidationOfManyFiles()
{
    // A hundred files of 64 KiB, about 6.5 MB to hash, give the validation enough work to be still
    // running when the caller cancels or deletes the dialog.
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 100; ++i)
        files.insert(QStringLiteral("Veldmark/Content/f%1.pak").arg(i), QByteArray(64 * 1024, char('a' + i % 26)));
    // No host is started for this address, since both callers end the attempt before any download.
    m_source->setRepairFiles(makeGame(files, QStringLiteral("http://127.0.0.1:1/")));
    // Written damaged: every file is checked in full and deleted.
    for (auto it = files.begin(); it != files.end(); ++it)
        it.value().fill('z');
    writeGame(files);
    makeDialog(m_root);
    startAttempt();
    // The validation runs in the global thread pool, so this returns while it is still at work.
    m_source->answer(-1);
}

// The label is found by its text color, not by an object name. If the color in the dialog changes,
// this returns an empty string and the comparisons of the figure fail.
QString TestRepairFlow::percentText() const
{
    const QList<KiteLabel *> labels = m_dialog->findChildren<KiteLabel *>();
    for (KiteLabel *label : labels) {
        if (label->GetTextColorParams() == QLatin1String("#FFDF84"))
            return label->GetText();
    }
    return QString();
}

// The live dialog is needed here: read the bar before the dialog closes itself after a success.
double TestRepairFlow::barValue() const
{
    return m_dialog->findChild<KiteProgressBar *>()->DoubleValue();
}

// ---- The manifest ----

void TestRepairFlow::manifestOutcome_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("key");
    // Whether the failure also ends the trace operation, after which getTraceId() is empty. With
    // the other codes the trace id stays for another try.
    QTest::addColumn<bool>("traceEnded");
    QTest::newRow("5") << 5 << "Download_url_error" << "CdnSignUrlFailed" << false;
    QTest::newRow("6") << 6
                       << "Sorry, some damaged resources were not successfully repaired. Please try to fix it again or "
                          "contact official customer service for assistance."
                       << "MainPackageManifestNotExist" << false;
    // Three codes with one outcome: the same toast, the same log key, and the operation ended.
    // They differ in the errorCode of the log line.
    for (int code : {3, 4, 23}) {
        QTest::newRow(qPrintable(QString::number(code)))
            << code << "Unable to connect to the network, please check your network settings"
            << "manifest_request_failed" << true;
    }
}

void TestRepairFlow::manifestOutcome()
{
    QFETCH(int, code);
    QFETCH(QString, toast);
    QFETCH(QString, key);
    QFETCH(bool, traceEnded);
    makeDialog(m_root);
    startAttempt();
    GameRepaireDialogTestAccess access(*m_dialog);
    // Read before the answer, so the comparison below shows that the failure leaves the title as
    // it was.
    const QString title = m_dialog->findChild<KiteLabel *>(QStringLiteral("window_title_label"))->GetText();
    // Removes any earlier toast, so the text checked next comes from this answer.
    ToastWidget::instance()->hideToast();
    m_source->answer(code);
    QCOMPARE(toastText(), translated(toast));
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::Confirm));
    QCOMPARE(m_dialog->findChild<KiteLabel *>(QStringLiteral("window_title_label"))->GetText(), title);
    QCOMPARE(access.phase(), int(GameRepaireDialog::Idle));
    QVERIFY(!access.repairRunning());
    QCOMPARE(NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::GameRepair).isEmpty(), traceEnded);
    // The leading words keep the match to the fail line; other lines may mention the key too.
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str ") + key);
    QCOMPARE(lines.size(), 1);
    // The form of arg() with several values fills all places in one pass, and %3 is used twice.
    // Code 5 gives "error_str CdnSignUrlFailed", the separator,
    // "source=GameRepaireDialog.manifestRequest", the separator again, and "errorCode=5
    // attemptId=" with the attempt's id.
    QCOMPARE(lines.first(), QStringLiteral("[GameRepair|Fail] traceId=%1 error_str %2%3source=GameRepaireDialog."
                                           "manifestRequest%3errorCode=%4 attemptId=%5")
                                .arg(kTrace, key, kFullStop, QString::number(code), access.attemptId()));
}

void TestRepairFlow::canceledManifestSuccessChangesNothing()
{
    makeDialog(m_root);
    startAttempt();
    GameRepaireDialogTestAccess access(*m_dialog);
    // Sets the flag without pressing the button, so the dialog stays open and shows what it does
    // with an answer that comes after the cancel.
    access.setCanceled(true);
    m_source->answer(-1);
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::Confirm));
    // The phase is still the one set by the request: the answer was dropped before it could change
    // page, phase or log.
    QCOMPARE(access.phase(), int(GameRepaireDialog::RequestingManifest));
    QVERIFY(m_log->messagesWith(QStringLiteral("repair manifest request succeeded")).isEmpty());
}

// ---- Paths checked before anything is touched ----

void TestRepairFlow::nothingTouched_data()
{
    QTest::addColumn<QString>("badPath");   // empty: no bad entry
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<bool>("emptyRoot");
    QTest::addColumn<QString>("key");
    QTest::newRow("empty list") << QString() << true << false << "repair_manifest_empty";
    QTest::newRow("empty root") << QString() << false << true << "repair_install_path_empty";
    QTest::newRow("../x") << "../x" << false << false << "repair_file_path_invalid";
    QTest::newRow("/etc/x") << "/etc/x" << false << false << "repair_file_path_invalid";
    // One step in and two out: this ends beside the root although it starts inside it, so looking
    // at the first segment is not enough.
    QTest::newRow("a/../../x") << "a/../../x" << false << false << "repair_file_path_invalid";
    // Stays inside the root, but the empty segment between the slashes is refused too.
    QTest::newRow("a//b") << "a//b" << false << false << "repair_file_path_invalid";
}

void TestRepairFlow::nothingTouched()
{
    QFETCH(QString, badPath);
    QFETCH(bool, emptyList);
    QFETCH(bool, emptyRoot);
    QFETCH(QString, key);
    // Started so that a download, if one were made, would show in its request list.
    ContentHost host;
    QVERIFY2(host.start(m_hostRoot), qPrintable(host.errorText()));
    QList<RepaireFileInfo> manifest = makeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(4096, 'a')}},
                                               host.url(QStringLiteral("/")));
    // A damaged file, an extra file and saved paks: all would go if the validation ran.
    writeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(4096, 'z')},
               {QStringLiteral("Veldmark/Content/extra.bin"), "extra"},
               {QStringLiteral("Veldmark/Saved/Paks/old.pak"), "old"}});
    const QMap<QString, QString> before = digestOf(m_root);
    if (!badPath.isEmpty()) {
        // A copy of the good entry with only the path changed. It is appended after the good one,
        // so a dialog that checked and handled entries one by one would already have deleted the
        // damaged a.pak when it reached the bad path.
        RepaireFileInfo bad = manifest.first();
        bad.file_path = badPath;
        manifest.append(bad);
    }
    m_source->setRepairFiles(emptyList ? QList<RepaireFileInfo>() : manifest);
    makeDialog(emptyRoot ? QString() : m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::UnknownError));
    QCOMPARE(access.phase(), int(GameRepaireDialog::Idle));
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str ") + key);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(kFullStop + QStringLiteral("source=GameRepaireDialog.beginPakValidatePhase")));
    if (!badPath.isEmpty())
        QVERIFY(lines.first().contains(kFullStop + QStringLiteral("path=") + badPath + QLatin1Char(' ')));
    // Had a validation been started after all, it is over now and its changes are on disk before
    // the digests are compared.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(digestOf(m_root), before);
    QVERIFY(host.requests().isEmpty());
}

// ---- Whole repairs ----

void TestRepairFlow::repairsDamagedAndMissingFiles()
{
    // A real nginx here, so the engine's requests and ranges are answered by a full web server.
    NginxPeer nginx;
    QVERIFY2(nginx.start(m_hostRoot), qPrintable(nginx.errorText()));
    const QByteArray good(50000, 'g');
    // The damaged copy below has the same 70000 bytes, so its size gives nothing away and only the
    // digest can tell the two apart.
    const QByteArray damagedGood(70000, 'd');
    const QByteArray missingGood(30000, 'm');
    const QList<RepaireFileInfo> manifest = makeGame({{QStringLiteral("Veldmark/Content/good.pak"), good},
                                                      {QStringLiteral("Veldmark/Content/damaged.pak"), damagedGood},
                                                      {QStringLiteral("Veldmark/Content/missing.pak"), missingGood}},
                                                     nginx.url(QStringLiteral("/")));
    // One file for each case: good stays, damaged is replaced, missing.pak is left out, extra.bin
    // is not in the manifest, and of the two files under Saved only the one in Paks has to go.
    writeGame({{QStringLiteral("Veldmark/Content/good.pak"), good},
               {QStringLiteral("Veldmark/Content/damaged.pak"), QByteArray(70000, 'x')},
               {QStringLiteral("Veldmark/Content/extra.bin"), "extra"},
               {QStringLiteral("Veldmark/Saved/Paks/old.pak"), "old"},
               {QStringLiteral("Veldmark/Saved/Config/keep.ini"), "keep"}});
    m_source->setRepairFiles(manifest);
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::Repairing));
    QTRY_COMPARE_WITH_TIMEOUT(access.phase(), int(GameRepaireDialog::Succeeded), kRunTimeoutMs);

    // Read while the dialog still exists. It closes itself shortly after the success, which the
    // wait for isNull() below covers.
    const QList<RepaireFileInfo> repaired = access.repairFiles();
    QCOMPARE(repaired.size(), 2);
    QCOMPARE(repaired[0].file_path, QStringLiteral("Veldmark/Content/damaged.pak"));
    // The entry of the damaged file carries 4, the entry of the missing one 5, so the list tells
    // the two cases apart.
    QCOMPARE(int(repaired[0].error), 4);
    QCOMPARE(repaired[1].file_path, QStringLiteral("Veldmark/Content/missing.pak"));
    QCOMPARE(int(repaired[1].error), 5);
    QVERIFY(repaired[0].checked && repaired[1].checked);
    QCOMPARE(barValue(), 100.0);
    // Without decimals: the end of a download run sets this text, while the progress steps write
    // two decimals, as in "62.50%".
    QCOMPARE(percentText(), QStringLiteral("100%"));
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
    QCOMPARE(toastText(), translated(QStringLiteral("The repair was successful. Please start the game.")));

    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Veldmark/Content/extra.bin")));
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Veldmark/Saved/Paks")));
    // Not in the manifest either, yet kept: the player's settings survive a repair that removes
    // extra.bin and the whole Saved/Paks folder.
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/Veldmark/Saved/Config/keep.ini")));
    QCOMPARE(TestEnvironment::readFile(m_root + QStringLiteral("/Veldmark/Content/good.pak")), good);
    QCOMPARE(TestEnvironment::readFile(m_root + QStringLiteral("/Veldmark/Content/damaged.pak")), damagedGood);
    QCOMPARE(TestEnvironment::readFile(m_root + QStringLiteral("/Veldmark/Content/missing.pak")), missingGood);
    const QStringList served = nginx.requestLines();
    QVERIFY(!served.filter(QStringLiteral("/Veldmark/Content/damaged.pak")).isEmpty());
    QVERIFY(!served.filter(QStringLiteral("/Veldmark/Content/missing.pak")).isEmpty());
    // The good file was not asked for at all, so a repair costs only the downloads it needs.
    QVERIFY(served.filter(QStringLiteral("/Veldmark/Content/good.pak")).isEmpty());
    QVERIFY(!m_log->messagesWith(QStringLiteral("[GameRepair|StartDownload]")).filter(QStringLiteral("fileCount=2")).isEmpty());
}

void TestRepairFlow::nothingToRepair()
{
    ContentHost host;
    QVERIFY2(host.start(m_hostRoot), qPrintable(host.errorText()));
    const QMap<QString, QByteArray> files = {{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(9000, 'a')},
                                             {QStringLiteral("Engine/b.bin"), QByteArray(3000, 'b')}};
    m_source->setRepairFiles(makeGame(files, host.url(QStringLiteral("/"))));
    writeGame(files);
    makeDialog(m_root);
    startAttempt();
    GameRepaireDialogTestAccess access(*m_dialog);
    // Taken before the answer, because the dialog is gone by the time the log line is compared.
    const QString attempt = access.attemptId();
    m_source->answer(-1);
    QTRY_COMPARE_WITH_TIMEOUT(percentText(), QStringLiteral("100.00%"), kRunTimeoutMs);
    // With nothing to download the dialog never hooks itself to the engine, so no later run can
    // call into it.
    QVERIFY(!access.callbacksRegistered());
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
    QVERIFY(host.requests().isEmpty());
    QCOMPARE(m_log->messagesWith(QStringLiteral("repair succeeded, no files need to download")).first(),
             QStringLiteral("[GameRepair|Success] traceId=%1 [GameRepaireDialog] repair succeeded, no files need to "
                            "download attemptId=")
                     .arg(kTrace) +
                 attempt);
}

// ---- Download outcomes ----

namespace {
// Passed through the data table as int, since QFETCH would need the enum registered as a metatype.
enum class Fault { Forbidden, ClosedPort, FullDisk };
}

void TestRepairFlow::downloadOutcome_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("key");
    QTest::newRow("403") << int(Fault::Forbidden) << int(GameRepaireDialog::UnknownError) << "unknown_error";
    QTest::newRow("closed port") << int(Fault::ClosedPort) << int(GameRepaireDialog::NetworkError) << "network_error";
    QTest::newRow("full disk") << int(Fault::FullDisk) << int(GameRepaireDialog::SpaceError) << "disk_space_not_enough";
}

void TestRepairFlow::downloadOutcome()
{
    QFETCH(int, fault);
    QFETCH(int, page);
    QFETCH(QString, key);
    ContentHost host;
    QVERIFY2(host.start(m_hostRoot), qPrintable(host.errorText()));
    const QString path = QStringLiteral("Veldmark/Content/a.pak");
    QString base = host.url(QStringLiteral("/"));
    if (Fault(fault) == Fault::ClosedPort)
        base = QStringLiteral("http://127.0.0.1:%1/").arg(NginxPeer::freePort());
    // The game folder is left empty, so a.pak counts as missing and the attempt has to download it
    // to reach the fault.
    m_source->setRepairFiles(makeGame({{path, QByteArray(20000, 'a')}}, base));
    if (Fault(fault) == Fault::Forbidden)
        host.setRules({{QLatin1Char('/') + path, QJsonObject{{"status", 403}}}});
    // Declared before the guard below, so it is destroyed after the guard has run, also when a
    // failed check returns early. The engine may still be writing at that moment.
    FullDisk fullDisk;
    if (Fault(fault) == Fault::FullDisk)
        FileSeam::install(&fullDisk);
    // The engine's threads are done with the seam before it goes.
    const auto restore = qScopeGuard([] {
        DownloadGameManager::instance()->waitForExit();
        FileSeam::install(nullptr);
    });
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    QTRY_COMPARE_WITH_TIMEOUT(access.currentPage(), page, kRunTimeoutMs);
    // The failed attempt has ended, not merely changed the page, so another one can be started.
    QCOMPARE(access.phase(), int(GameRepaireDialog::Idle));
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str ") + key);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("[GameRepair|Fail] traceId=") + kTrace));
    QVERIFY(lines.first().contains(kFullStop + QStringLiteral("source=GameRepaireDialog.downloadFinished") + kFullStop +
                                   QStringLiteral("reason=") + key));
    QVERIFY(lines.first().endsWith(QStringLiteral(" attemptId=") + access.attemptId()));
}

void TestRepairFlow::refusedStartLeavesTheOtherRun()
{
    ContentHost host;
    QVERIFY2(host.start(m_hostRoot), qPrintable(host.errorText()));
    const QString path = QStringLiteral("Veldmark/Content/a.pak");
    m_source->setRepairFiles(makeGame({{path, QByteArray(200000, 'a')}}, host.url(QStringLiteral("/"))));
    TestEnvironment::writeFile(m_hostRoot + QStringLiteral("/other.bin"), QByteArray(200000, 'o'));
    // Slowed down, so this run still holds the engine when the dialog wants to start its own
    // downloads.
    host.setRules({{QStringLiteral("/other.bin"), QJsonObject{{"throttle_bps", 50000}}}});
    DownloadGameManager *engine = DownloadGameManager::instance();
    // A run of its own, with its own tag and a target outside the game folder, started straight on
    // the engine the dialog also uses.
    engine->addDownload(true, host.url(QStringLiteral("/other.bin")).toStdString(),
                        m_env->path(QStringLiteral("other.bin")).toStdString(), "", "", 200000, "other-run");
    QVERIFY(engine->startDownloads(false, "other-run"));

    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    // The dialog validates, finds a.pak missing and asks the engine to start; the engine is busy
    // and refuses, which ends the attempt here.
    QTRY_COMPARE_WITH_TIMEOUT(access.currentPage(), int(GameRepaireDialog::UnknownError), kRunTimeoutMs);
    QCOMPARE(m_log->messagesWith(QStringLiteral(" error_str unknown_error")).size(), 1);
    QVERIFY(m_log->messagesWith(QStringLiteral(" error_str unknown_error"))
                .first()
                .contains(QStringLiteral("source=GameRepaireDialog.startDownloads")));
    QVERIFY(!access.callbacksRegistered());
    // The other run was not this dialog's to stop.
    QVERIFY(m_log->messagesWith(QStringLiteral("stopDownload, manager")).isEmpty());
    // The other run is left to finish. Its file in place shows that the refused attempt did not
    // break it off.
    engine->waitForExit();
    QVERIFY(QFileInfo::exists(m_env->path(QStringLiteral("other.bin"))));
}

void TestRepairFlow::failedFileResumeFileDeleted()
{
    // The host sends part of the file and drops the connection every time: the engine keeps a
    // resume file until the dialog hears the file failed.
    ContentHost host;
    QVERIFY2(host.start(m_hostRoot), qPrintable(host.errorText()));
    const QString path = QStringLiteral("Veldmark/Content/a.pak");
    const QList<RepaireFileInfo> manifest = makeGame({{path, QByteArray(300000, 'a')}}, host.url(QStringLiteral("/")));
    // The whole file every time, never the rest of it, so no retry can finish it.
    host.setRules({{QLatin1Char('/') + path, QJsonObject{{"drop_after", 100000}, {"ignore_ranges", true}}}});
    m_source->setRepairFiles(manifest);
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    // Waits for the page to change, whichever error page that is; this test is about the file left
    // on disk.
    QTRY_VERIFY_WITH_TIMEOUT(access.currentPage() != int(GameRepaireDialog::Repairing), kRunTimeoutMs);
    // Asks the engine for the name, with the URL and target of the manifest entry, so the test
    // looks at the same resume file the engine used.
    const QString temp = QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
        manifest.first().url.toStdString(), (m_root + QLatin1Char('/') + path).toStdString()));
    QVERIFY(!m_log->messagesWith(QStringLiteral("[GameRepair|DownloadFileResult]"))
                 .filter(QStringLiteral("result=failed"))
                 .isEmpty());
    QVERIFY(!QFileInfo::exists(temp));
}

// ---- Validation failures ----

void TestRepairFlow::manifestMiss()
{
    // No host is needed: a.pak is damaged and b.pak is good, and the attempt ends before it
    // downloads anything.
    const QString base = QStringLiteral("http://127.0.0.1:1/");
    const QList<RepaireFileInfo> manifest = makeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(5000, 'a')},
                                                      {QStringLiteral("Veldmark/Content/b.pak"), QByteArray(5000, 'b')}},
                                                     base);
    writeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(5000, 'x')},
               {QStringLiteral("Veldmark/Content/b.pak"), QByteArray(5000, 'b')}});
    m_source->setRepairFiles(manifest);
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    // By the time the result is read, the manifest no longer knows the damaged file.
    m_source->setRepairFiles({manifest[1]});
    GameRepaireDialogTestAccess access(*m_dialog);
    QTRY_COMPARE_WITH_TIMEOUT(access.currentPage(), int(GameRepaireDialog::UnknownError), kRunTimeoutMs);
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str repair_manifest_miss"));
    QCOMPARE(lines.size(), 1);
    // Only a.pak is counted. It exists but its digest differs, so it falls under badMd5 and not
    // under missing.
    QVERIFY(lines.first().contains(kFullStop + QStringLiteral("badMd5=1") + kFullStop + QStringLiteral("missing=0")));
    QVERIFY(!m_log->messagesWith(QStringLiteral("pak validate file not in repair manifest: Veldmark/Content/a.pak"))
                 .isEmpty());
}

void TestRepairFlow::badFileDeleteFailed()
{
    // The file is held by another program: its removal fails.
    const FailingRemovals removal({QStringLiteral("a.pak")});
    // Set before makeDialog(), which hands the pointer to the dialog.
    m_operations = &removal;
    const QList<RepaireFileInfo> manifest =
        makeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(5000, 'a')}}, QStringLiteral("http://127.0.0.1:1/"));
    writeGame({{QStringLiteral("Veldmark/Content/a.pak"), QByteArray(5000, 'x')}});
    m_source->setRepairFiles(manifest);
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    QTRY_COMPARE_WITH_TIMEOUT(access.currentPage(), int(GameRepaireDialog::UnknownError), kRunTimeoutMs);
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str repair_bad_file_delete_failed"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(kFullStop + QStringLiteral("source=GameRepaireDialog.slot_pakValidateFinished") +
                                   kFullStop + QStringLiteral("deleteFailed=1 ")));
    // The attempt ended before the download, so nothing is left hooked to the engine.
    QVERIFY(!access.callbacksRegistered());
    // Deleted here rather than in cleanup(): the dialog was given a pointer to removal, which ends
    // with this function.
    delete m_dialog.data();
    m_operations = nullptr;
}

void TestRepairFlow::duplicateManifestEntriesCountOnce()
{
    NginxPeer nginx;
    QVERIFY2(nginx.start(m_hostRoot), qPrintable(nginx.errorText()));
    const QByteArray good(8000, 'g');
    QList<RepaireFileInfo> manifest =
        makeGame({{QStringLiteral("Veldmark/Content/A.pak"), good}}, nginx.url(QStringLiteral("/")));
    RepaireFileInfo later = manifest.first();
    // The same file in another spelling: blanks around it, backslashes and other letter case. Once
    // these are evened out, both entries name Veldmark/Content/A.pak.
    later.file_path = QStringLiteral(" veldmark\\content\\a.PAK ");
    // The query makes the two entries distinguishable, while nginx serves the same file for both.
    later.url = nginx.url(QStringLiteral("/Veldmark/Content/A.pak?later"));
    manifest.append(later);
    m_source->setRepairFiles(manifest);
    makeDialog(m_root);
    startAttempt();
    m_source->answer(-1);
    GameRepaireDialogTestAccess access(*m_dialog);
    // Either phase will do: 8000 bytes can be downloaded before the loop looks again.
    QTRY_VERIFY_WITH_TIMEOUT(access.phase() == int(GameRepaireDialog::Downloading) ||
                                 access.phase() == int(GameRepaireDialog::Succeeded),
                             kRunTimeoutMs);
    QCOMPARE(access.repairFiles().size(), 1);
    // Of two entries for one file the later one wins.
    QCOMPARE(access.repairFiles().first().url, later.url);
    QCOMPARE(int(access.repairFiles().first().error), 5);
}

// ---- The progress figure ----

void TestRepairFlow::progressMapping()
{
    makeDialog(m_root);
    GameRepaireDialogTestAccess access(*m_dialog);
    // Page and phase are set by hand, so the figures come from the calls below and not from a
    // running validation.
    access.enterRepairingPage();
    access.setPhase(GameRepaireDialog::ValidatingPaks);
    // The validation fills the first half of the bar: 37 percent of it gives 37 / 2 = 18.5.
    access.pakProgress(37);
    QCOMPARE(percentText(), QStringLiteral("18.50%"));
    QCOMPARE(barValue(), 18.5);
    m_dialog->slot_downloadProgress(0, 4000);
    QCOMPARE(percentText(), QStringLiteral("50.00%"));
    // The download fills the second half: 50 + 1000 / 4000 * 50 = 62.5.
    m_dialog->slot_downloadProgress(1000, 4000);
    QCOMPARE(percentText(), QStringLiteral("62.50%"));
    // A total of 0 gives no share to compute, so the figure stays at 62.50%.
    m_dialog->slot_downloadProgress(5, 0);
    QCOMPARE(percentText(), QStringLiteral("62.50%"));
    m_dialog->slot_downloadProgress(4000, 4000);
    QCOMPARE(percentText(), QStringLiteral("100.00%"));
    // After a cancel both sources of progress are ignored. Otherwise these calls would set the bar
    // back to 45 and then to 62.5.
    access.setCanceled(true);
    access.pakProgress(90);
    m_dialog->slot_downloadProgress(1000, 4000);
    QCOMPARE(percentText(), QStringLiteral("100.00%"));
    QCOMPARE(barValue(), 100.0);
}

// ---- Cancels and the dialog's end during the work ----

void TestRepairFlow::cancelDuringValidation()
{
    startValidationOfManyFiles();
    GameRepaireDialogTestAccess access(*m_dialog);
    QCOMPARE(access.phase(), int(GameRepaireDialog::ValidatingPaks));
    QAbstractButton *cancel = nullptr;
    // More than one button can carry this object name, so the visible one, on the page now shown,
    // is picked.
    for (QAbstractButton *button : m_dialog->findChildren<QAbstractButton *>(QStringLiteral("GameRepaireDialog_cancelBtn"))) {
        if (button->isVisible())
            cancel = button;
    }
    QVERIFY(ModalDialogDriver::clickButton(cancel));
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog.isNull(), 5000);
    // The dialog may be gone before its task is. Once the pool is idle and the queue empty, a late
    // result would have been logged.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(m_log->messagesWith(QStringLiteral("pak validate finished")).isEmpty());
    QVERIFY(m_log->messagesWith(QStringLiteral("[GameRepair|StartDownload]")).isEmpty());
}

void TestRepairFlow::destroyedWhileValidating()
{
    startValidationOfManyFiles();
    // No cancel first: the dialog disappears with its validation still running, as when its parent
    // window is destroyed.
    delete m_dialog.data();
    // The task ends on its own and reports to nobody.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kRunTimeoutMs));
    QCoreApplication::processEvents();
    QVERIFY(m_log->messagesWith(QStringLiteral("pak validate finished")).isEmpty());
    // The attempt still gets its closing line, so a trace in the log does not just break off.
    QVERIFY(!m_log->messagesWith(QStringLiteral("repair attempt ended without a result")).isEmpty());
}

void TestRepairFlow::lateDownloadOutcomeIgnored()
{
    makeDialog(m_root);
    GameRepaireDialogTestAccess access(*m_dialog);
    // The two letters sixteen times over: 32 characters, the length of a generated attempt id.
    access.setAttempt(kTrace, QStringLiteral("ab").repeated(16));
    access.enterRepairingPage();
    access.setPhase(GameRepaireDialog::Downloading);
    // The state after a cancel during the download, when the engine's outcome is already on its
    // way.
    access.setCanceled(true);
    ResultInfo info;
    info.error = DownloadGameError::NetworkError;
    m_dialog->slot_downloadFinished(false, info, "late");
    // The network error would otherwise open the NetworkError page. The outcome leaves one line in
    // the log and no fail line.
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::Repairing));
    QCOMPARE(m_log->messagesWith(QStringLiteral("[GameRepair|DownloadFinsh_AlreadyCancel]")).size(), 1);
    QVERIFY(m_log->messagesWith(QStringLiteral(" error_str ")).isEmpty());
}

void TestRepairFlow::runningClientStopped()
{
    const QString binaries = m_root + QStringLiteral("/Veldmark/Binaries/Win64");
    QVERIFY(QDir().mkpath(binaries));
    const QString client = binaries + QStringLiteral("/VeldmarkClient-Win64-Shipping");
    // QFile::copy() takes the permissions along, so the copy can be started. It has to lie inside
    // the install root under the client's name.
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/fakegame_client"), client));
    // With a pipe name the client runs until its input closes; it says "ready" first.
    QProcess process;
    process.start(client, {QStringLiteral("repair-test")});
    QVERIFY(process.waitForStarted());
    // The wait runs the event loop, which QProcess needs to receive output. The line proves that
    // the client is up before the attempt starts.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), kRunTimeoutMs);
    QCOMPARE(process.readLine().trimmed(), QByteArray("ready"));
    makeDialog(m_root);
    startAttempt();
    // The client was ended while the attempt started, before the manifest was asked for: by a
    // signal, not on its own.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, kRunTimeoutMs);
    // QProcess reports CrashExit for a process ended by a signal; a client that had finished by
    // itself would give NormalExit.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

// ---- The attempt's log lines ----

void TestRepairFlow::retryKeepsTraceWithNewAttempt()
{
    // An empty manifest makes each attempt fail right in the answer, without validation or threads
    // to wait for.
    m_source->setRepairFiles({});
    makeDialog(m_root);
    GameRepaireDialogTestAccess access(*m_dialog);
    startAttempt();
    const QString first = access.attemptId();
    QCOMPARE(access.traceId(), kTrace);
    m_source->answer(-1);
    QCOMPARE(access.currentPage(), int(GameRepaireDialog::UnknownError));
    startAttempt();
    const QString second = access.attemptId();
    // The attempt id separates the tries, while the trace id ties them together as one operation.
    QVERIFY(second != first);
    QCOMPARE(second.size(), 32);
    QCOMPARE(access.traceId(), kTrace);
    m_source->answer(-1);
    const QStringList lines = m_log->messagesWith(QStringLiteral(" error_str repair_manifest_empty"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("[GameRepair|Fail] traceId=%1 error_str repair_manifest_empty%2source="
                                      "GameRepaireDialog.beginPakValidatePhase attemptId=%3")
                           .arg(kTrace, kFullStop, first));
    // Compared at both ends only: the fail prefix and the second attempt's id, which shows that
    // the line does not carry the first id on.
    QVERIFY(lines[1].startsWith(QStringLiteral("[GameRepair|Fail] traceId=")));
    QVERIFY(lines[1].endsWith(second));
    // The end of an attempt is logged once with the step prefix; later lines carry the tag.
    m_dialog->slot_downloadFinished(true, ResultInfo(), std::string());
    QCOMPARE(m_log->messagesWith(QStringLiteral("slot_downloadFinished success")).first(),
             QStringLiteral("[GameRepaireDialog] [GameRepaireDialog] slot_downloadFinished success, game repair success "
                            "attemptId=") +
                 second);
}

// Creates the application object the widgets need. The .moc file is included because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRepairFlow)
#include "tst_repairflow.moc"
