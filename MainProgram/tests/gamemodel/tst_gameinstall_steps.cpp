// The game model's install after a download: the occupancy check with real holder processes,
// the extraction of a release made with 7zz, the pak validation's decision and the completion.
#include "GameModelFixture.h"
#include "GameRelease.h"
#include "ModalDialogDriver.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include "KiteLabel.h"
#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"

#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <utility>

using kite_components::KiteLabel;
using kite_components::KiteSmallInformationDialog;

namespace {

// Runs the game model's install step against real archives, files and processes, and checks the
// states, dialogs, log lines and report events that come out. Most install tests share one path:
// downloaded() writes the release's volumes and brings the state machine to Extracting,
// makeModel() builds the model, StartExtra() begins the work, and QTRY waits turn the event loop
// until a state, dialog or log line appears. HeldRemoval blocks one unlink so that a test can look
// at the model midway. The release is made once and shared, while each test builds its own
// GameModelFixture. The occupancy, validation-decision and runnable checks call static functions
// of the model directly.
constexpr int kInstallTimeoutMs = 60000;
const QString kFolder = QStringLiteral("1.0.0_1.0.1");
// The install's last line, once the commit's files are written.
const QString kInstallEnd = QStringLiteral(" all step successfully, game_version ");

// The search covers children at every depth and compares the whole text, so a label that merely
// contains the words does not count.
bool hasLabel(QWidget *widget, const QString &text)
{
    const QList<KiteLabel *> labels = widget->findChildren<KiteLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&](KiteLabel *label) { return label->text() == text; });
}

// The visible dialog of the fixture's window with that title.
KiteSmallInformationDialog *dialogTitled(GameModelFixture &fixture, const QString &title)
{
    // Hidden dialogs are skipped, so one that was closed but not yet deleted is not taken for the
    // one on screen.
    for (auto *dialog : fixture.window().findChildren<KiteSmallInformationDialog *>()) {
        if (dialog->isVisible() && hasLabel(dialog, title))
            return dialog;
    }
    return nullptr;
}

// Removal calls that note the thread of every unlink and hold the first one (or the nth one of
// a name that ends with the given ending) until the test lets it go (or a generous while passes,
// so a removal on the test's own thread cannot hang it). The hold is logged.
class HeldRemoval : public SafeRemoval::FileOperations
{
public:
    // With the default empty ending every name matches, because any byte array ends with an empty
    // one, so the very first unlink is held. With "/Downloading" and 2, the first such name passes
    // and the second is held.
    explicit HeldRemoval(QByteArray ending = QByteArray(), int nth = 1)
        : m_ending(std::move(ending))
        , m_nth(nth)
    {
    }
    // The counting is done under the mutex, but the waiting is done outside it. If the lock were
    // kept during the wait, unlinks on other threads would stall behind the held one, and the test
    // could not call threads() or heldThread() meanwhile.
    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        bool first = false;
        {
            QMutexLocker lock(&m_mutex);
            m_matched += QByteArray(name).endsWith(m_ending) ? 1 : 0;
            // The m_held flag is needed besides the count: once m_matched has reached m_nth it
            // stays there while names with other endings go by, and without the flag each of those
            // would be held too.
            first = !m_held && m_matched == m_nth;
            m_held = m_held || first;
            m_threads.append(QThread::currentThread());
            if (first)
                m_heldThread = QThread::currentThread();
        }
        if (first) {
            // Logged before entered is released, so a test that has seen entered can rely on the
            // line being in the log and compare its position with other messages.
            qInfo().noquote() << "test: removal held at" << name;
            entered.release();
            // The result is ignored on purpose of the flow: whether the test released it or the 20
            // seconds ran out, the real unlink below still takes place and the install can go on.
            released.tryAcquire(1, 20000);
        }
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }
    QThread *heldThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_heldThread;
    }
    QList<QThread *> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    // Tests poll available() on this semaphore instead of acquiring it, which keeps their event
    // loop turning while they wait. The members are mutable because unlinkAt() is const in the
    // base class.
    mutable QSemaphore entered;
    mutable QSemaphore released;

private:
    const QByteArray m_ending;
    const int m_nth;
    mutable int m_matched = 0;
    mutable QMutex m_mutex;
    mutable QList<QThread *> m_threads;
    mutable bool m_held = false;
    mutable QThread *m_heldThread = nullptr;
};

// The index of the first message that contains text; the count when none does.
qsizetype firstMessage(const QStringList &messages, const QString &text)
{
    // As an absent text yields the count, which is larger than any index, "first < second" can
    // hold only if the first text was really logged. The same value must be checked against the
    // size before it is used as an index.
    return std::find_if(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(text); })
           - messages.begin();
}

} // namespace

class TestGameInstallSteps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void occupancy_data();
    void occupancy();
    void occupancyReleasedAtTheFirstRetry();
    void extractionAndValidation_data();
    void extractionAndValidation();
    void volumesRemovedOffTheGuiThreadBeforeValidation();
    void volumesRemovedWhileTheDisplayClimbs();
    void volumesGoSeveralAtATime();
    void commitWrittenOffTheGuiThreadAfterStartGame();
    void missingArchiveFailsAtOnce();
    void truncatedVolumeShowsTheExtractError();
    void archiveCannotWriteOutsideTheRoot();
    void validationDecision_data();
    void validationDecision();
    void checkGameRunnable();

private:
    // The fixture in Extracting after a download of the release's volumes into the
    // downloading folder of an update from 1.0.0.
    void downloaded(GameModelFixture &fixture, bool truncateLast = false);
    // A full install of the downloaded release started, the volumes' removal going through a
    // seam that holds the first removal until released.
    std::shared_ptr<HeldRemoval> installWithHeldRemoval(GameModelFixture &fixture);

    // Holds the folder in which the shared release is made. Tests only read the release and write
    // copies of its volumes below their own fixture's root.
    TestEnvironment m_env;
    std::optional<GameRelease> m_release;
};

void TestGameInstallSteps::initTestCase()
{
    // When this fails, QtTest runs none of the test functions, which is why the others dereference
    // m_release without checking it.
    m_release = GameRelease::make(m_env.path(QStringLiteral("release")), QStringLiteral("1.0.1"));
    QVERIFY(m_release);
}

// The pak list given here is the release's full list, so the validation finds nothing wrong and
// the install can reach StartGame. The seam is set on the fixture before the model is made. The
// caller has to release the returned object's released semaphore once, or the held unlink waits
// out its 20 seconds.
std::shared_ptr<HeldRemoval> TestGameInstallSteps::installWithHeldRemoval(GameModelFixture &fixture)
{
    auto removal = std::make_shared<HeldRemoval>();
    fixture.removal = removal;
    downloaded(fixture);
    fixture.source().pakFiles = m_release->files;
    fixture.context().storeUpdateStrategy(QStringLiteral("Full"));
    fixture.makeModel().StartExtra(QStringLiteral("install"));
    return removal;
}

// Puts in place what a finished download leaves behind: the volumes in Majordata, the archive path
// and its exists flag in the context, and the stored package. Only then is DownloadSucceed fed,
// and the last check makes sure that the machine really stands in Extracting. No model is made
// here, so a caller can still change the pak list, strategy or package.
void TestGameInstallSteps::downloaded(GameModelFixture &fixture, bool truncateLast)
{
    QVERIFY(fixture.driveToDownloading(QStringLiteral("1.0.0"), QStringLiteral("1.0.1")));
    fixture.machine().setDownloading(kFolder, QStringLiteral("1.0.1"));
    const QString majorDir = fixture.root() + QStringLiteral("/Downloading/") + kFolder + QStringLiteral("/Majordata/");
    for (int i = 0; i < m_release->mainPackage.chunks.size(); ++i) {
        QByteArray bytes = m_release->volumeBytes(i);
        // Only the last volume is cut, so the archive still opens from its first volume. With 1001
        // bytes, 500 are chopped and 501 remain.
        if (truncateLast && i == m_release->mainPackage.chunks.size() - 1)
            bytes.chop(bytes.size() / 2);
        QVERIFY(TestEnvironment::writeFile(majorDir + m_release->mainPackage.chunks.at(i).filename, bytes));
    }
    // 7-Zip opens a split archive by its first volume and finds the others beside it by name, so
    // this one path stands for the whole set.
    fixture.context().SetDownloadingZipFilePath(majorDir + m_release->mainPackage.firstChunkName);
    fixture.context().SetDownloadingZipExists(true);
    fixture.context().storeMainPackage(m_release->mainPackage);
    fixture.machine().machine().processEvent(DownloadSucceed, QStringLiteral("run"));
    QCOMPARE(fixture.state(), Extracting);
}

void TestGameInstallSteps::occupancy_data()
{
    QTest::addColumn<QString>("held");     // below the install root
    QTest::addColumn<QString>("manifest"); // one manifest path, or none
    QTest::addColumn<bool>("allowed");
    QTest::newRow("archive in the downloading folder") << "Downloading/d/Majordata/game.7z" << "" << false;
    QTest::newRow("zip in the downloading folder") << "Downloading/d/game.ZIP" << "" << false;
    QTest::newRow("archive volume, not checked") << "Downloading/d/Majordata/game.7z.001" << "" << true;
    QTest::newRow("install file the manifest names")
        << "SDKGamedata/Paks/pak0.pak" << "SDKGamedata/Paks/pak0.pak" << false;
    QTest::newRow("the same name inside the downloading folder")
        << "Downloading/d/SDKGamedata/Paks/pak0.pak" << "SDKGamedata/Paks/pak0.pak" << true;
    QTest::newRow("install file outside the manifest") << "Veldmark/Saved/log.txt" << "SDKGamedata/Paks/pak0.pak" << true;
}

void TestGameInstallSteps::occupancy()
{
    QFETCH(QString, held);
    QFETCH(QString, manifest);
    QFETCH(bool, allowed);
    GameModelFixture fixture;
    const QString file = fixture.root() + QLatin1Char('/') + held;
    QVERIFY(TestEnvironment::writeFile(file, "held"));
    PeerProcess holder;
    // The lock is taken by a separate process, so the check meets a real foreign holder whose
    // process id it can report. The holder stays in scope until the end of the test, which keeps
    // the file held through all the scans.
    QVERIFY2(holder.start(QStringLiteral("hold_lock.py"), {file, QStringLiteral("600000")}),
             qPrintable(holder.errorText()));
    GameStatusModel::OccupancyInputs inputs;
    inputs.installPath = fixture.root();
    inputs.downloadingRoot = fixture.root() + QStringLiteral("/Downloading");
    // An empty cell leaves the manifest list empty, which is different from a list with one empty
    // path in it.
    if (!manifest.isEmpty())
        inputs.manifestPaths = {manifest};

    QCOMPARE(GameStatusModel::CheckFilesOccupiedBeforeUnzip(QStringLiteral("occupancy"), inputs), allowed);
    // A held file costs two retries before the check gives up and logs that it is still occupied;
    // a free one is allowed on the first scan without any retry line.
    QCOMPARE(fixture.log().messagesWith(QStringLiteral("files occupied, retry")).size(), allowed ? 0 : 2);
    QCOMPARE(fixture.log().contains(QStringLiteral("still occupied after retries:")), !allowed);
    // A held file is named with the process that holds it.
    const QStringList locked = fixture.log().messagesWith(QStringLiteral("isFileLocked err"));
    QCOMPARE(locked.isEmpty(), allowed);
    const QString line =
        QStringLiteral("filePath  %1  isFileLocked err  %2").arg(file).arg(holder.process().processId());
    // Every scan may log the file again, so each line is compared in full. In the allowed rows the
    // list is empty and nothing is compared.
    for (const QString &message : locked)
        QCOMPARE(message, line);
}

namespace {

// Tells a holder started with "--release-on-stdin" to close its file when the occupancy check
// logs its first retry, and waits until it has: the next scan then finds the file free.
PeerProcess *g_releaseHolder = nullptr;
// A Qt message handler is a plain function and cannot capture anything, so the holder and the
// handler to pass messages on to are kept in globals.
QtMessageHandler g_previousHandler = nullptr;

void releaseOnFirstRetry(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The message is passed on first, so that the fixture's log also has the retry line that
    // triggers the release.
    g_previousHandler(type, context, message);
    if (!g_releaseHolder || !message.contains(QLatin1String("files occupied, retry")))
        return;
    // The pointer is cleared before the process is spoken to, so messages logged from here on, a
    // second retry line among them, do not send the release again.
    PeerProcess *holder = std::exchange(g_releaseHolder, nullptr);
    holder->process().write("release\n");
    holder->process().waitForBytesWritten(10000);
    // Waits for a whole line from the holder, and gives up when ten seconds bring no new data or
    // the process ends. The line is only detected and not read, because the test later looks for
    // it with readAll().
    while (!holder->process().canReadLine() && holder->process().waitForReadyRead(10000)) {
    }
}

} // namespace

void TestGameInstallSteps::occupancyReleasedAtTheFirstRetry()
{
    GameModelFixture fixture;
    const QString file = fixture.root() + QStringLiteral("/Downloading/d/Majordata/game.7z");
    QVERIFY(TestEnvironment::writeFile(file, "held"));
    PeerProcess holder;
    QVERIFY2(holder.start(QStringLiteral("hold_lock.py"), {file, QStringLiteral("600000"), QStringLiteral("--release-on-stdin")}),
             qPrintable(holder.errorText()));
    GameStatusModel::OccupancyInputs inputs;
    inputs.installPath = fixture.root();
    inputs.downloadingRoot = fixture.root() + QStringLiteral("/Downloading");

    // The holder is set before the handler is installed, so the handler has its target from the
    // first message on. The fixture already exists at this point, and the handler it logs through
    // is the one returned and chained to.
    g_releaseHolder = &holder;
    g_previousHandler = qInstallMessageHandler(releaseOnFirstRetry);
    const bool allowed = GameStatusModel::CheckFilesOccupiedBeforeUnzip(QStringLiteral("released"), inputs);
    // Both globals are reset before the checks. A failing QVERIFY returns at once, and the handler
    // would otherwise keep pointing at a holder that has gone out of scope.
    qInstallMessageHandler(g_previousHandler);
    g_releaseHolder = nullptr;

    QVERIFY(allowed);
    QVERIFY(holder.process().readAll().contains("released"));
    // One retry line and "attempt 2" belong together: the first scan finds the file held, the
    // holder lets go while that retry is being logged, and the second scan finds it free.
    QCOMPARE(fixture.log().messagesWith(QStringLiteral("files occupied, retry")).size(), 1);
    const QStringList allowedLines = fixture.log().messagesWith(QStringLiteral("no occupied files, allow unzip"));
    QCOMPARE(allowedLines.size(), 1);
    QVERIFY2(allowedLines.first().endsWith(QStringLiteral("attempt 2")), qPrintable(allowedLines.first()));
}

void TestGameInstallSteps::extractionAndValidation_data()
{
    QTest::addColumn<QString>("listChange"); // "", "drop": a file left out, "bad": one digest wrong
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<bool>("badIsMainFile");
    QTest::addColumn<bool>("completes");
    QTest::newRow("the whole list") << "" << "Full" << false << true;
    // With "empty" the whole list is cleared. The install then completes without a validation, and
    // the payload stays on disk because no list says that it is surplus.
    QTest::newRow("no manifest: nothing validated") << "empty" << "Full" << false << true;
    QTest::newRow("a file the list lacks is deleted") << "drop" << "Full" << false << true;
    // The strategy is compared by exact case, so "incremental" in lower case is treated like a
    // full install, where one bad file is enough to fail.
    QTest::newRow("bad file, not incremental") << "bad" << "incremental" << false << false;
    QTest::newRow("bad file outside the main files") << "bad" << "INCREMENTAL" << false << true;
    QTest::newRow("bad main file") << "bad" << "INCREMENTAL" << true << false;
}

void TestGameInstallSteps::extractionAndValidation()
{
    QFETCH(QString, listChange);
    QFETCH(QString, strategy);
    QFETCH(bool, badIsMainFile);
    QFETCH(bool, completes);
    GameModelFixture fixture;
    downloaded(fixture);
    const QString payload = QStringLiteral("Veldmark/Content/payload.bin");
    QList<RepaireFileInfo> list = m_release->files;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].file_path != payload)
            continue;
        if (listChange == QLatin1String("empty"))
            list.clear();
        else if (listChange == QLatin1String("drop"))
            list.removeAt(i);
        else if (listChange == QLatin1String("bad"))
            list[i].full_md5 = QStringLiteral("00000000000000000000000000000000");
        // The loop has to end here: clear() and removeAt() have changed the list, so the index no
        // longer names the entry that was looked at.
        break;
    }
    fixture.source().pakFiles = list;
    fixture.context().storeUpdateStrategy(strategy);
    // Works on a copy and stores it again over the package that downloaded() stored, because the
    // main files decide how a bad file is judged.
    NxSDKDownloadInfoEx package = m_release->mainPackage;
    package.mainFiles.clear();
    // The main file is written with backslashes while the pak list uses forward slashes. The row
    // "bad main file" therefore passes only if the model treats both spellings as the same path.
    if (badIsMainFile)
        package.mainFiles.append({QStringLiteral("Veldmark\\Content\\payload.bin"), QString(), 0});
    fixture.context().storeMainPackage(package);
    GameStatusModel &model = fixture.makeModel();

    model.StartExtra(QStringLiteral("install"));
    if (completes) {
        QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), StartGame, kInstallTimeoutMs);
        // The commit's files are written after StartGame; the install's end follows them.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(kInstallEnd), kInstallTimeoutMs);
        QCOMPARE(fixture.context().curGamePackageVersion(), QStringLiteral("1.0.1"));
        // A file the list lacks or whose digest is wrong is removed.
        const bool kept = listChange.isEmpty() || listChange == QLatin1String("empty");
        QCOMPARE(QFileInfo::exists(fixture.root() + QLatin1Char('/') + payload), kept);
        QCOMPARE(fixture.log().contains(QStringLiteral("post-update pak validate start")), !list.isEmpty());
        QVERIFY(QFileInfo::exists(fixture.root() + QStringLiteral("/SDKGamedata/Paks/pak0.pak")));
        QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
        // Joins each event into "sub_category:" followed by result and message without a
        // separator. As contains() compares whole entries, "update_end:success" is found only if
        // the event carried no message, and "install_unzip_start:" only if it had neither result
        // nor message.
        const QStringList kinds = [&] {
            QStringList names;
            for (const RecordingEventSink::Event &event : fixture.reports().events())
                names << event.params.value(QStringLiteral("sub_category")).toString() + QLatin1Char(':')
                             + event.params.value(QStringLiteral("result")).toString()
                             + event.params.value(QStringLiteral("message")).toString();
            return names;
        }();
        QVERIFY2(kinds.contains(QStringLiteral("install_unzip_start:")), qPrintable(kinds.join(' ')));
        QVERIFY2(kinds.contains(QStringLiteral("install_unzip_end:success")), qPrintable(kinds.join(' ')));
        QVERIFY2(kinds.contains(QStringLiteral("update_end:success")), qPrintable(kinds.join(' ')));
        return;
    }
    // The failing rows stop at a dialog. While it is open the state stays at ResourceVerifing, and
    // UnzipAndMovingFailed is fed only after the button's signal, which takes the state to
    // GameDownloadContinue with the old version still current.
    QTRY_VERIFY_WITH_TIMEOUT(ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_UpdateGameError")),
                             kInstallTimeoutMs);
    auto *alert = qobject_cast<KiteSmallInformationDialog *>(
        ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_UpdateGameError")));
    QVERIFY(alert->GetTextBrowser()->toPlainText().endsWith(QStringLiteral("(-5)")));
    QCOMPARE(fixture.state(), ResourceVerifing);
    // The downloaded volumes go once they are unpacked, before the validation's verdict.
    QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
    emit alert->sButtonYesClicked();
    // Deferred deletions normally wait until control is back in the event loop. Sending them here
    // carries them out before the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("UnzipAndMovingFailed"), QStringLiteral("install")));
    QCOMPARE(fixture.context().curGamePackageVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    QVERIFY(!fixture.context().data().updating);
}

void TestGameInstallSteps::volumesRemovedOffTheGuiThreadBeforeValidation()
{
    GameModelFixture fixture;
    const std::shared_ptr<HeldRemoval> removal = installWithHeldRemoval(fixture);
    // The test's event loop turns while the first volume's removal is held: the removal is
    // not on this thread.
    QTRY_VERIFY_WITH_TIMEOUT(removal->entered.available() > 0, kInstallTimeoutMs);
    QVERIFY(removal->threads().first() != QThread::currentThread());
    // Gives transitions that may already be queued a chance to arrive, so that the checks below
    // would notice a success fed too early.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.fedCount(QStringLiteral("UnzipAndMovingSucceed")), 0);
    QCOMPARE(fixture.state(), Extracting);
    QVERIFY(!fixture.log().contains(QStringLiteral("post-update pak validate start")));
    removal->released.release();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), StartGame, kInstallTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(kInstallEnd), kInstallTimeoutMs);
    QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
    const QList<QThread *> threads = removal->threads();
    // Each volume needs one unlink and the folders around them need more, so there are more calls
    // than volumes. As every call noted its thread, the next check covers the whole removal and
    // not just its beginning.
    QVERIFY(threads.size() > m_release->mainPackage.chunks.size());
    QVERIFY(!threads.contains(QThread::currentThread()));
    // The validation begins after the removal's end.
    const QStringList messages = fixture.log().messages();
    const auto at = [&](const QString &text) {
        return std::find_if(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(text); })
               - messages.begin();
    };
    const qsizetype removed = at(QStringLiteral("downloadingdir remove"));
    // Makes sure that the line exists before it is used as an index, since a missing one yields
    // the size of the list.
    QVERIFY(removed < messages.size());
    QVERIFY2(messages.at(removed).endsWith(QStringLiteral("true")), qPrintable(messages.at(removed)));
    QVERIFY(removed < at(QStringLiteral("post-update pak validate start")));
}

void TestGameInstallSteps::volumesRemovedWhileTheDisplayClimbs()
{
    GameModelFixture fixture;
    const std::shared_ptr<HeldRemoval> removal = installWithHeldRemoval(fixture);
    // With the first volume's removal held, the display still reaches 100 and the success is
    // reported: the removal began when 7-Zip ended, before the climb and the delay were over.
    QTRY_VERIFY_WITH_TIMEOUT(removal->entered.available() > 0, kInstallTimeoutMs);
    // The climb has to finish within the 20 seconds of the hold. If it took longer, the removal
    // would go on by itself and the checks below could find the state already moved on.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(QStringLiteral("onExtractFinished, is success")),
                             kInstallTimeoutMs);
    QVERIFY(removal->heldThread() != QThread::currentThread());
    QCoreApplication::processEvents();
    // The next state waits for the removal's end.
    QCOMPARE(fixture.fedCount(QStringLiteral("UnzipAndMovingSucceed")), 0);
    QCOMPARE(fixture.state(), Extracting);
    removal->released.release();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), StartGame, kInstallTimeoutMs);
    // The success must be fed exactly once, although two things have to end before it, the
    // display's climb and the removal, and here the removal ends last.
    QCOMPARE(fixture.fedCount(QStringLiteral("UnzipAndMovingSucceed")), 1);
    const QStringList messages = fixture.log().messages();
    const qsizetype held = firstMessage(messages, QStringLiteral("test: removal held at"));
    // 7-Zip's end is followed by the climb and a delay of 300 ms before the success.
    QVERIFY(held < firstMessage(messages, QStringLiteral("onExtractFinished")));
    QVERIFY(firstMessage(messages, QStringLiteral("downloadingdir remove"))
            < firstMessage(messages, QStringLiteral("post-update pak validate start")));
}

// Each unlink of a volume may wait for the disk (freed blocks discarded at once): while one
// waits, the others go.
void TestGameInstallSteps::volumesGoSeveralAtATime()
{
    GameModelFixture fixture;
    const std::shared_ptr<HeldRemoval> removal = installWithHeldRemoval(fixture);
    const QString majorDir = fixture.root() + QStringLiteral("/Downloading/") + kFolder + QStringLiteral("/Majordata");
    // At least three volumes are needed for the claim: with one held, two or more others must go
    // at the same time.
    QVERIFY(m_release->mainPackage.chunks.size() > 2);
    QTRY_VERIFY_WITH_TIMEOUT(removal->entered.available() > 0, kInstallTimeoutMs);
    const auto volumesLeft = [&] { return QDir(majorDir).entryList(QDir::Files).size(); };
    // One file remains because the held call has not reached the real unlink yet. The limit of 10
    // seconds is shorter than the 20 of the hold, so a removal that went one by one would still
    // show every volume when this wait ends.
    QTRY_COMPARE_WITH_TIMEOUT(volumesLeft(), 1, 10000);
    // The held one still holds up the next state.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.fedCount(QStringLiteral("UnzipAndMovingSucceed")), 0);
    removal->released.release();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), StartGame, kInstallTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(kInstallEnd), kInstallTimeoutMs);
    QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
}

void TestGameInstallSteps::commitWrittenOffTheGuiThreadAfterStartGame()
{
    GameModelFixture fixture;
    // The volumes go with ROOT/Downloading after the extraction; the commit's writes make its
    // folders again for the downloading copy, and its second removal, the commit's last file
    // step, is held.
    auto removal = std::make_shared<HeldRemoval>(QByteArrayLiteral("/Downloading"), 2);
    // The ending picks out the downloading folder itself and lets the volumes and subfolders
    // inside it pass. The first match is the removal after the extraction, the second the one at
    // the end of the commit.
    fixture.removal = removal;
    downloaded(fixture);
    fixture.source().pakFiles = m_release->files;
    fixture.context().storeUpdateStrategy(QStringLiteral("Full"));
    GameStatusModel &model = fixture.makeModel();
    model.StartExtra(QStringLiteral("install"));
    QTRY_VERIFY_WITH_TIMEOUT(removal->entered.available() > 0, kInstallTimeoutMs);
    QVERIFY(removal->heldThread() != QThread::currentThread());
    QCoreApplication::processEvents();
    // The views see StartGame before the writes have ended; the install's end waits for them.
    QCOMPARE(fixture.state(), StartGame);
    // The context is already cleared in memory although the last file step is still held.
    QCOMPARE(fixture.context().downloadingVersion(), QString());
    const QString &success = kInstallEnd;
    QVERIFY(!fixture.log().contains(success));
    removal->released.release();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(success), kInstallTimeoutMs);
    QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
    QCOMPARE(fixture.context().curGamePackageVersion(), QStringLiteral("1.0.1"));
    const QStringList messages = fixture.log().messages();
    // The index is valid because the wait above has already seen this text in the log.
    const QString line = messages.at(firstMessage(messages, success));
    QVERIFY2(line.contains(success + QStringLiteral(" 1.0.1")), qPrintable(line));
    // The commit's event wrote nothing itself: its writes came after it.
    const qsizetype started = firstMessage(messages, QStringLiteral("newState= StartGame"));
    // Compares the first occurrence of each message, so a single save logged before StartGame
    // would fail the test.
    QVERIFY(started < firstMessage(messages, QStringLiteral("saveDownloadingDatasToConfFile")));
}

// The context is never given an archive path, as downloaded() is not called. The failure comes
// from within StartExtra() itself, so the results are checked right after the call without
// waiting.
void TestGameInstallSteps::missingArchiveFailsAtOnce()
{
    GameModelFixture fixture;
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    fixture.machine().machine().processEvent(DownloadSucceed, QStringLiteral("run"));
    GameStatusModel &model = fixture.makeModel();
    model.StartExtra(QStringLiteral("no-archive"));
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("UnzipAndMovingFailed"), QStringLiteral("no-archive")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    KiteSmallInformationDialog *dialog = dialogTitled(fixture, QStringLiteral("Game Install Failed"));
    QVERIFY(dialog);
    QVERIFY(dialog->GetTextBrowser()->toPlainText().endsWith(QStringLiteral("(-1)")));
    const RecordingEventSink::Event end = fixture.reports().last();
    QCOMPARE(end.params.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    QCOMPARE(end.params.value(QStringLiteral("rank")).toInt(), 99);
}

void TestGameInstallSteps::truncatedVolumeShowsTheExtractError()
{
    GameModelFixture fixture;
    downloaded(fixture, true);
    GameStatusModel &model = fixture.makeModel();
    model.StartExtra(QStringLiteral("broken"));
    // Unlike a missing archive, a damaged one is noticed only once the extraction runs, so the
    // dialog has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_ExtractError")),
                             kInstallTimeoutMs);
    QWidget *dialog = ModalDialogDriver::findDialog(QStringLiteral("GameControllerState_ExtractError"));
    QVERIFY(hasLabel(dialog, QStringLiteral("Error")));
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("UnzipAndMovingFailed"), QStringLiteral("broken")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    QString endMessage;
    bool failPanel = false;
    for (const RecordingEventSink::Event &event : fixture.reports().events()) {
        if (event.params.value(QStringLiteral("sub_category")).toString() == QLatin1String("update_end"))
            endMessage = event.params.value(QStringLiteral("message")).toString();
        // One matching event anywhere in the list is enough, whatever its position relative to
        // update_end.
        failPanel |= event.params.value(QStringLiteral("category")).toString() == QLatin1String("game_install_fail");
    }
    // "extra failed" is 12 characters long, so a longer message proves that some detail follows
    // it.
    QVERIFY2(endMessage.startsWith(QStringLiteral("extra failed")) && endMessage.size() > 12, qPrintable(endMessage));
    QVERIFY(failPanel);
}

void TestGameInstallSteps::archiveCannotWriteOutsideTheRoot()
{
    GameModelFixture fixture;
    QVERIFY(fixture.driveToDownloading(QStringLiteral("1.0.0"), QStringLiteral("1.0.1")));
    fixture.machine().setDownloading(kFolder, QStringLiteral("1.0.1"));
    // The install root and a folder beside it that a link in the archive points at.
    const QString outside = QFileInfo(fixture.root()).absolutePath() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    const QString zip = fixture.root() + QStringLiteral("/Downloading/") + kFolder + QStringLiteral("/Majordata/game.zip");
    QVERIFY(QDir().mkpath(QFileInfo(zip).absolutePath()));
    // Python's zipfile can write entries that aim outside the root: two by parent steps, two
    // through links. In "Veldmark/../../evil2" the first step back only returns to the root and
    // the second leaves it. A create_system of 3 means Unix, so the upper 16 bits of external_attr
    // hold the file mode and S_IFLNK makes the entry a link whose content is its target. Each link
    // comes before the file written through it.
    const QString script = QStringLiteral(
        "import stat, sys, zipfile\n"
        "def link(z, name, target):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.create_system = 3\n"
        "    info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "    z.writestr(info, target)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('../evil', 'parent')\n"
        "    z.writestr('Veldmark/../../evil2', 'parent')\n"
        "    link(z, 'abs', sys.argv[2])\n"
        "    z.writestr('abs/through.txt', 'absolute link')\n"
        "    link(z, 'rel', '../outside')\n"
        "    z.writestr('rel/through.txt', 'relative link')\n"
        "    z.writestr('Veldmark/ok.txt', 'inside')\n");
    QProcess python;
    python.start(TestEnvironment::python(), {QStringLiteral("-c"), script, zip, outside});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    fixture.context().SetDownloadingZipFilePath(zip);
    fixture.context().SetDownloadingZipExists(true);
    fixture.machine().machine().processEvent(DownloadSucceed, QStringLiteral("run"));
    GameStatusModel &model = fixture.makeModel();
    // Taken after the outside folder and the archive have been made, so any difference later comes
    // from the extraction. Hidden entries are listed as well.
    const QStringList besideBefore = QDir(QFileInfo(fixture.root()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    model.StartExtra(QStringLiteral("evil"));
    // The test accepts either outcome, success or failure. What counts is where files end up, so
    // it only waits until the extraction has been decided.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.lastFed().first == QLatin1String("UnzipAndMovingFailed")
                                 || fixture.lastFed().first == QLatin1String("UnzipAndMovingSucceed")
                                 || fixture.state() == StartGame,
                             kInstallTimeoutMs);
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QStringList besideAfter = QDir(QFileInfo(fixture.root()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(besideAfter, besideBefore);
    // Whatever 7-Zip made of the links, none of them leads out of the root.
    QDirIterator it(fixture.root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // The root's own path may run through a link, so it is resolved too; otherwise the prefix
    // comparison below could fail for links that stay inside.
    const QString canonicalRoot = QFileInfo(fixture.root()).canonicalFilePath();
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // For a link, exists() looks at the target. A dangling link leads nowhere and has an empty
        // canonical path, so it is passed over.
        if (!entry.isSymLink() || !entry.exists())
            continue;
        // The slash is part of the prefix so that a neighbour cannot pass: "/a/root2/x" starts
        // with "/a/root" but not with "/a/root/".
        QVERIFY2(entry.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')),
                 qPrintable(entry.filePath() + QStringLiteral(" -> ") + entry.canonicalFilePath()));
    }
}

// A bad or missing file fails the install unless the strategy is exactly "INCREMENTAL" and the
// file is not a main file; then it ends as ToastSuccess. Files that could not be removed never
// fail it on their own, whichever the strategy. Success needs all findings to be empty.
void TestGameInstallSteps::validationDecision_data()
{
    using Decision = GameStatusModel::InstallValidationDecision;
    QTest::addColumn<QString>("strategy");
    QTest::addColumn<QString>("finding"); // "bad", "missing", "undeletable" or "none"
    QTest::addColumn<QStringList>("mainFiles");
    // The enum travels as an int, which test data and QCOMPARE handle without the type being
    // registered.
    QTest::addColumn<int>("decision");
    const QStringList byPath{QStringLiteral("Veldmark\\Content\\payload.bin")};
    // Same file name in a different folder: the row that uses it expects Fail, so a match on the
    // name alone is enough to count as a main file.
    const QStringList byName{QStringLiteral("Binaries\\Win64\\payload.bin")};
    const QStringList other{QStringLiteral("Veldmark\\Binaries\\VeldmarkClient.exe")};
    QTest::newRow("incremental, bad main file") << "INCREMENTAL" << "bad" << byPath << int(Decision::Fail);
    QTest::newRow("incremental, bad file named like a main file")
        << "INCREMENTAL" << "bad" << byName << int(Decision::Fail);
    QTest::newRow("incremental, missing main file") << "INCREMENTAL" << "missing" << byPath << int(Decision::Fail);
    QTest::newRow("incremental, bad other file") << "INCREMENTAL" << "bad" << other << int(Decision::ToastSuccess);
    QTest::newRow("incremental, missing other file")
        << "INCREMENTAL" << "missing" << other << int(Decision::ToastSuccess);
    QTest::newRow("lower-case strategy, bad other file") << "incremental" << "bad" << other << int(Decision::Fail);
    QTest::newRow("full strategy, missing other file") << "Full" << "missing" << other << int(Decision::Fail);
    QTest::newRow("incremental, failed removals only")
        << "INCREMENTAL" << "undeletable" << byPath << int(Decision::ToastSuccess);
    QTest::newRow("full strategy, failed removals only") << "Full" << "undeletable" << other << int(Decision::ToastSuccess);
    QTest::newRow("incremental, nothing found") << "INCREMENTAL" << "none" << byPath << int(Decision::Success);
    QTest::newRow("full strategy, nothing found") << "Full" << "none" << other << int(Decision::Success);
}

void TestGameInstallSteps::validationDecision()
{
    QFETCH(QString, strategy);
    QFETCH(QString, finding);
    QFETCH(QStringList, mainFiles);
    QFETCH(int, decision);
    const GamePaksExpectEntry entry{QStringLiteral("Veldmark/Content/payload.bin"),
                                    QStringLiteral("0123456789abcdef0123456789abcdef"), 4};
    // At most one of the three lists is filled, so each row tests one kind of finding alone;
    // "none" leaves them all empty.
    GamePaksValidateResult result;
    result.scanned = 10;
    if (finding == QLatin1String("bad"))
        result.bad_files = {entry};
    else if (finding == QLatin1String("missing"))
        result.missing_files = {entry};
    else if (finding == QLatin1String("undeletable"))
        result.delete_failed_manifest = {entry};
    QCOMPARE(int(GameStatusModel::decideInstallValidation(result, strategy, mainFiles, QStringLiteral("decide"))),
             decision);
}

void TestGameInstallSteps::checkGameRunnable()
{
    GameModelFixture fixture;
    // The same root is asked before and after putClient(), so only the client files can account
    // for the change from false to true.
    QVERIFY(!GameStatusModel::CheckGameRunnable(fixture.root(), QStringLiteral("check")));
    fixture.machine().putClient();
    QVERIFY(GameStatusModel::CheckGameRunnable(fixture.root(), QStringLiteral("check")));
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included at the end, after the class is known.
QTEST_MAIN(TestGameInstallSteps)
#include "tst_gameinstall_steps.moc"
