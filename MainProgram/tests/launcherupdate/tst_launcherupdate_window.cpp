// The main window's offer of a launcher update and its checks before the hand-off, with a
// recording client and the window's own update manager; none of these flows ends the launcher
// (those are in tst_launcherupdate_quit). Last, the installation of newer translation data.
#include "Content/LauncherUpdate/launcherupdatemanager.h"

#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "dctool/AesManager.h"
#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "UpdateDialogs.h"
#include "UpdateWindowKit.h"

#include <QNetworkInformation>
#include <QShowEvent>
#include <QStorageInfo>
#include <QtTest>

#include <limits>

using kite_components::KiteSmallInformationDialog;
using updatedialogs::translated;

namespace {

// Drives the window's update dialogs through an UpdateWindowKit and checks texts, reports, toasts,
// log lines and timer state. A test first sets the kit's network, disk and game state, then lets
// the client answer with an update, and then clicks "yes", "no" or "close" on the dialog that
// appears. The path of "yes" depends on that state: network check, then disk check, or a
// confirmation dialog first when a game update is running. The toast and the translation table are
// shared by the whole process, so the toast is hidden before each test and the translation test
// runs last.
const QString kNewer = QStringLiteral("1.2.9.100");
constexpr qint64 kSize = 1048576;
const QString kUpdateDialog = QStringLiteral("updateDlg");
const QString kConfirmDialog = QStringLiteral("ConfirmUpdateLauncherDlg");

// The kit stores reachability as a plain int, because -1 has to stand for a backend that gives no
// value; the enum is therefore cast in one place.
int online()
{
    return int(QNetworkInformation::Reachability::Online);
}

QStringList subCategories(const QList<RecordingEventSink::Event> &events)
{
    // Joins both fields into one string, such as update_panel/explore, so a single comparison
    // covers category and sub-category together.
    QStringList found;
    for (const RecordingEventSink::Event &event : events)
        found << event.params.value(QStringLiteral("category")).toString() + QLatin1Char('/')
                     + event.params.value(QStringLiteral("sub_category")).toString();
    return found;
}

// Finds the text anywhere inside an entry, whereas texts.contains() needs an entry to be equal to
// it. It is used for sentences that may stand within a longer label.
bool containsText(const QStringList &texts, const QString &text)
{
    for (const QString &shown : texts) {
        if (shown.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestLauncherUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void offer_data();
    void offer();
    void networkCheck_data();
    void networkCheck();
    void checkDiskSpace_data();
    void checkDiskSpace();
    void diskCheckOnUpdateNow_data();
    void diskCheckOnUpdateNow();
    void laterSnoozes_data();
    void laterSnoozes();
    void secondResultWhileOpen();
    void dialogWaitsForShow_data();
    void dialogWaitsForShow();
    void confirmWhileGameUpdates_data();
    void confirmWhileGameUpdates();
    void confirmLaterSnoozes();
    void confirmWithoutRoom();
    void pauseOnlyWhileUpdating();
    // Last: it replaces the process's translation table.
    void translationRefresh_data();
    void translationRefresh();
};

void TestLauncherUpdateWindow::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

void TestLauncherUpdateWindow::init()
{
    // Qt Test calls init() before each data row too. The toast is a single shared instance, so one
    // left over from an earlier row could satisfy a check for a toast or break a check that none
    // is shown.
    kite_components::ToastWidget::instance()->hideToast();
}

void TestLauncherUpdateWindow::offer_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("optional") << false;
    QTest::newRow("forced") << true;
}

void TestLauncherUpdateWindow::offer()
{
    QFETCH(bool, forced);
    UpdateWindowKit kit;
    const auto window = kit.makeWindowWithOffer(forced, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    KiteSmallInformationDialog *dialog = updatedialogs::find(*window, kUpdateDialog);
    const QStringList texts = updatedialogs::texts(*dialog);
    QVERIFY2(texts.contains(translated(QStringLiteral("update launcher"))), qPrintable(texts.join('|')));
    // The pattern is translated first and filled in afterwards, because the lookup key holds the
    // placeholder. Untranslated, the result would read LatestLauncher Version: V1.2.9.100.
    QVERIFY2(containsText(texts, translated(QStringLiteral("LatestLauncher Version: V%1")).arg(kNewer)),
             qPrintable(texts.join('|')));
    QVERIFY(texts.contains(translated(QStringLiteral("Update Now"))));
    // The refusing button has exactly one of two labels: quit when forced, later when optional.
    // Both are checked in each row, so a dialog that showed the two together would fail.
    QCOMPARE(texts.contains(translated(QStringLiteral("quit"))), forced);
    QCOMPARE(texts.contains(translated(QStringLiteral("later"))), !forced);
    QCOMPARE(containsText(texts, translated(QStringLiteral("You need update and to use launcher"))), forced);
    QVERIFY(kit.loadSteps().contains(47));
    const QList<RecordingEventSink::Event> events = kit.installerEvents();
    // Opening the offer reports exactly one event. The comparison is with the full list, so an
    // extra report would fail as well.
    QCOMPARE(subCategories(events), QStringList{QStringLiteral("update_panel/explore")});
    QCOMPARE(events.first().params.value(QStringLiteral("update_version")).toString(), kNewer);
    QCOMPARE(events.first().params.value(QStringLiteral("type")).toString(),
             forced ? QStringLiteral("1") : QStringLiteral("0"));
    // While the offer is open the manager's timer stands still.
    QVERIFY(!kit.manager().isTimerActive());
}

void TestLauncherUpdateWindow::networkCheck_data()
{
    QTest::addColumn<bool>("backendLoaded");
    QTest::addColumn<int>("reachability");
    QTest::addColumn<bool>("passes");
    // Only a known reachability below online blocks the update in these rows. When no value can be
    // had, given as -1 here, the check counts as passed, with or without a loaded backend.
    QTest::newRow("offline") << true << int(QNetworkInformation::Reachability::Disconnected) << false;
    QTest::newRow("local network only") << true << int(QNetworkInformation::Reachability::Local) << false;
    QTest::newRow("online") << true << online() << true;
    QTest::newRow("backend without instance") << true << -1 << true;
    QTest::newRow("no backend") << false << -1 << true;
}

void TestLauncherUpdateWindow::networkCheck()
{
    QFETCH(bool, backendLoaded);
    QFETCH(int, reachability);
    QFETCH(bool, passes);
    UpdateWindowKit kit;
    kit.reachability = {backendLoaded, reachability};
    // A full disk, so that a passed network check stops at the disk check.
    kit.setFreeBytes(0);
    const auto window = kit.makeWindowWithOffer(false, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    MessageLog messages;
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, kUpdateDialog), QStringLiteral("yes")));

    const QString noNetwork = translated(QStringLiteral("Unable to connect to the network, please check your network settings"));
    // The explore report of the opened offer comes first in the list, so last() is the report made
    // by the click.
    const RecordingEventSink::Event clickStart = kit.installerEvents().last();
    QCOMPARE(clickStart.params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click_start"));
    // The disk check fails here by design, with 0 bytes free against the 6291456 needed. Its "1"
    // beside the network's "0" shows that the click got past the network check.
    if (passes) {
        QCOMPARE(clickStart.params.value(QStringLiteral("network_check")).toString(), QStringLiteral("0"));
        QCOMPARE(clickStart.params.value(QStringLiteral("disk_space_check")).toString(), QStringLiteral("1"));
        QVERIFY(messages.contains(QStringLiteral("Network check passed: loadDefaultBackend status")));
    } else {
        QCOMPARE(clickStart.params.value(QStringLiteral("network_check")).toString(), QStringLiteral("1"));
        // The key must be absent, not just "0": a failed network check ends the handling before
        // the disk is looked at.
        QVERIFY(!clickStart.params.contains(QStringLiteral("disk_space_check")));
        QTRY_VERIFY(updatedialogs::toastTexts().contains(noNetwork));
        // The backend status can be written out as true because both failing rows load the
        // backend; a failing row without a backend would need it as a further argument.
        QVERIFY(messages.contains(
            QStringLiteral("network not available, return, loadDefaultBackend status:true, reachability status:%1")
                .arg(reachability)));
    }
    // Either way the offer stays open and nothing is started.
    QVERIFY(updatedialogs::find(*window, kUpdateDialog)->isVisible());
    QVERIFY(!kit.loadSteps().contains(50));
}

void TestLauncherUpdateWindow::checkDiskSpace_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("room");
    // The limit is inclusive: 6 * 1048576 = 6291456 bytes free is enough, while 6291455 in the
    // next row is not.
    QTest::newRow("exactly six times") << 6 * kSize << kSize << true;
    QTest::newRow("one byte less") << 6 * kSize - 1 << kSize << false;
    QTest::newRow("plenty") << 100 * kSize << kSize << true;
    // A free space of -1 stands for a volume that could not be measured, and the check then lets
    // the update go on.
    QTest::newRow("unmeasurable") << qint64(-1) << kSize << true;
    // Six times nothing is nothing, so 0 bytes free are enough; the check must not treat a full
    // disk as a failure by itself.
    QTest::newRow("empty package on a full disk") << qint64(0) << qint64(0) << true;
    // Guards against overflow. Six times 2^62 does not fit into 64 bits: wrapped round it would be
    // -2^63, which is below any free space, and the check would pass. The expected answer is a
    // refusal.
    QTest::newRow("a size no volume has") << (qint64(1) << 62) << (qint64(1) << 62) << false;
    // A size that did not read as a byte count fails the check, even on an unmeasurable volume.
    QTest::newRow("unknown size") << 100 * kSize << qint64(-1) << false;
    QTest::newRow("unknown size, unmeasurable") << qint64(-1) << qint64(-1) << false;
    // Six times the smallest qint64 would wrap round to 0 and look like an empty package, so a
    // negative size has to be refused before any multiplication counts.
    QTest::newRow("a negative size") << 100 * kSize << std::numeric_limits<qint64>::min() << false;
}

void TestLauncherUpdateWindow::checkDiskSpace()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, size);
    QFETCH(bool, room);
    UpdateWindowKit kit;
    kit.setFreeBytes(freeBytes);
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    MessageLog messages;
    // Calls the check directly, with no offer open and a null first argument, so rows can use
    // sizes that an offer would not carry.
    QCOMPARE(window->checkDiskSpace(nullptr, size, kit.installRoot()), room);
    // Expected in each row, also where the size or the free space is negative: the values are
    // logged as they are, before or regardless of the decision.
    QVERIFY(messages.contains(QStringLiteral("targetDir:%1 launchFileSize:%2 availableSpace:%3")
                                  .arg(kit.installRoot())
                                  .arg(size)
                                  .arg(freeBytes)));
    // The message names the root of the volume that holds the install folder, not the folder
    // itself.
    const QString full = translated(QStringLiteral("Insufficient space on drive %1, please clean up disk space and update"))
                             .arg(QStorageInfo(kit.installRoot()).rootPath());
    // The toast appears exactly when the check refuses, and that includes the rows with an unknown
    // or negative size.
    QCOMPARE(updatedialogs::toastTexts().contains(full), !room);
    // An unknown size fails before the free space is weighed.
    QCOMPARE(messages.contains(QStringLiteral("[PlatformFiles] free space unknown")), freeBytes < 0 && size >= 0);
}

void TestLauncherUpdateWindow::diskCheckOnUpdateNow_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("room");
    // Repeats the boundary of 6291456 bytes through the button, to show that the click uses the
    // same limit as the direct call.
    QTest::newRow("exactly six times") << 6 * kSize << true;
    QTest::newRow("one byte less") << 6 * kSize - 1 << false;
}

void TestLauncherUpdateWindow::diskCheckOnUpdateNow()
{
    QFETCH(qint64, freeBytes);
    QFETCH(bool, room);
    UpdateWindowKit kit;
    kit.reachability = {true, online()};
    kit.setFreeBytes(freeBytes);
    const auto window = kit.makeWindowWithOffer(false, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    // The game panel still downloads: with room the offer closes and nothing starts.
    kit.views().contentPage()->setDownloading(true);
    // QPointer turns null when the dialog is destroyed. That lets the code below wait for its
    // deletion, where a plain pointer would be left dangling.
    QPointer<KiteSmallInformationDialog> dialog = updatedialogs::find(*window, kUpdateDialog);
    QVERIFY(updatedialogs::click(*dialog, QStringLiteral("yes")));

    const RecordingEventSink::Event clickStart = kit.installerEvents().last();
    QCOMPARE(clickStart.params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click_start"));
    QCOMPARE(clickStart.params.value(QStringLiteral("network_check")).toString(), QStringLiteral("0"));
    QCOMPARE(clickStart.params.value(QStringLiteral("disk_space_check")).toString(),
             room ? QStringLiteral("0") : QStringLiteral("1"));
    // A download in the game panel is a different state from a running game update. The panel's
    // download closes the offer with a toast and pauses nothing, while a running game update would
    // open the confirmation dialog.
    if (room) {
        QTRY_VERIFY(!dialog);
        QVERIFY(updatedialogs::toastTexts().contains(translated(QStringLiteral("downloading"))));
    } else {
        // The pointer is tested first because it would be null if the dialog had wrongly been
        // deleted.
        QVERIFY(dialog && dialog->isVisible());
        const QString full =
            translated(QStringLiteral("Insufficient space on drive %1, please clean up disk space and update"))
                .arg(QStorageInfo(kit.installRoot()).rootPath());
        QVERIFY(updatedialogs::toastTexts().contains(full));
    }
    QVERIFY(!kit.loadSteps().contains(50));
    QVERIFY(kit.game().events().isEmpty());
}

void TestLauncherUpdateWindow::laterSnoozes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("event");
    // Both ways of refusing must have the same effect on the dialog, the manager and the window;
    // only the reported event differs.
    QTest::newRow("later") << "no" << "click_later";
    QTest::newRow("title close button") << "close" << "click_x";
}

void TestLauncherUpdateWindow::laterSnoozes()
{
    QFETCH(QString, button);
    QFETCH(QString, event);
    UpdateWindowKit kit;
    const auto window = kit.makeWindowWithOffer(false, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    QPointer<KiteSmallInformationDialog> dialog = updatedialogs::find(*window, kUpdateDialog);
    // The flag is set while the offer is open. Checking it here gives the later check for false
    // its meaning, since that would also hold if the flag had never been set.
    QVERIFY(kit.manager().isNotifyUpdate());
    MessageLog messages;
    QVERIFY(updatedialogs::click(*dialog, button));
    QCOMPARE(subCategories(kit.installerEvents()).last(), QStringLiteral("update_panel/") + event);
    QCOMPARE(kit.installerEvents().last().params.value(QStringLiteral("type")).toString(), QStringLiteral("0"));
    // The dialog may be deleted only after control returns to the event loop, so its end is
    // awaited before the manager's state is read.
    QTRY_VERIFY(!dialog);
    QVERIFY(messages.contains(QStringLiteral("dlg_ set null")));
    QVERIFY(!kit.manager().isNotifyUpdate());
    // Refusing starts the periodic checks again, which stood still while the offer was open.
    QVERIFY(kit.manager().isTimerActive());
    QVERIFY(window->isVisible());
    // The same version again from the timer is not offered.
    kit.client().answerUpdate(false, kNewer, kSize, QStringLiteral("trace-again"));
    // No wait is needed: an offer would be found right after the answer, as dialogWaitsForShow()
    // relies on too.
    QVERIFY(!updatedialogs::find(*window, kUpdateDialog));
}

void TestLauncherUpdateWindow::secondResultWhileOpen()
{
    UpdateWindowKit kit;
    const auto window = kit.makeWindowWithOffer(false, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    MessageLog messages;
    // Differs from the open offer in being forced, and is still turned away: an open offer is
    // neither replaced nor upgraded by a later answer.
    kit.client().answerUpdate(true, kNewer, kSize, QStringLiteral("trace-second"));
    QVERIFY(messages.contains(QStringLiteral("[VeldmakLauncher|UpdateLauncher_MultipleShow] traceId=trace-second "
                                             "multiple show update view return")));
    // Counts the dialogs by name, because find() alone could not tell one offer from two. The
    // single step 47 shows that the second answer did not get as far as opening one.
    QCOMPARE(window->findChildren<KiteSmallInformationDialog *>(kUpdateDialog).size(), 1);
    QCOMPARE(kit.loadSteps().count(47), 1);
}

void TestLauncherUpdateWindow::dialogWaitsForShow_data()
{
    QTest::addColumn<bool>("minimised");
    // In this row the window is not shown at all before the answer arrives; in the other it is
    // shown minimised.
    QTest::newRow("in the tray") << false;
    QTest::newRow("minimised") << true;
}

void TestLauncherUpdateWindow::dialogWaitsForShow()
{
    QFETCH(bool, minimised);
    UpdateWindowKit kit;
    const auto window = kit.makeWindow();
    if (minimised)
        window->showMinimized();
    QVERIFY(kit.waitForUpdateConnection());
    kit.client().answerUpdate(false, kNewer, kSize, QStringLiteral("trace-hidden"));
    KiteSmallInformationDialog *dialog = updatedialogs::find(*window, kUpdateDialog);
    // The dialog is created as soon as the answer comes, but stays hidden until its window can be
    // seen. Both halves matter: a dialog created late would lose the answer, one shown early would
    // stand without its window.
    QVERIFY(dialog);
    QVERIFY(!dialog->isVisible());
    if (minimised) {
        // Restoring: the window system sends the window a spontaneous show.
        window->setWindowState(Qt::WindowNoState);
        // The minimised state is cleared before the event is sent, so a handler that looks at the
        // window's state finds it restored. Sending the event by hand keeps the test independent
        // of whether the platform delivers one.
        QShowEvent show;
        QCoreApplication::sendEvent(window.get(), &show);
    } else {
        QVERIFY(LauncherWindowKit::showAndExpose(*window));
    }
    // Retried, because the dialog need not become visible within the show event itself.
    QTRY_VERIFY(dialog->isVisible());
}

void TestLauncherUpdateWindow::confirmWhileGameUpdates_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("optional") << false;
    QTest::newRow("forced") << true;
}

void TestLauncherUpdateWindow::confirmWhileGameUpdates()
{
    QFETCH(bool, forced);
    UpdateWindowKit kit;
    // Set before the click, since the running game update decides whether "yes" leads to the
    // checks or to the confirmation.
    kit.game().setUpdating(true);
    const auto window = kit.makeWindowWithOffer(forced, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    QPointer<KiteSmallInformationDialog> offer = updatedialogs::find(*window, kUpdateDialog);
    QVERIFY(updatedialogs::click(*offer, QStringLiteral("yes")));
    // The offer has to go away when the confirmation takes its place, so that the user is not left
    // with two dialogs to answer.
    QTRY_VERIFY(!offer);
    KiteSmallInformationDialog *confirm = updatedialogs::find(*window, kConfirmDialog);
    QVERIFY(confirm);
    QVERIFY(confirm->isVisible());
    const QStringList texts = updatedialogs::texts(*confirm);
    const QString body = forced
                             ? QStringLiteral("An update is required before use. Updating or exiting will automatically "
                                              "pause the current game download process; you can resume the download "
                                              "later by clicking Continue Download.")
                             : QStringLiteral("The update will automatically pause the current game download process. "
                                              "You can click Continue Download to resume the progress later.");
    // The complete English sentence is the translation key, so a change of wording in the window
    // must be made here as well.
    QVERIFY2(containsText(texts, translated(body)), qPrintable(texts.join('|')));
    QVERIFY(texts.contains(translated(QStringLiteral("Update confirmation"))));
    QVERIFY(texts.contains(translated(QStringLiteral("Update Now"))));
    QVERIFY(texts.contains(translated(forced ? QStringLiteral("quit") : QStringLiteral("later"))));
    // The confirmation is no offer: a later result may open one again.
    QVERIFY(subCategories(kit.installerEvents()).endsWith(QStringLiteral("update_panel/explore")));
    // Opening the confirmation pauses nothing yet; the pause waits for the user's answer there.
    QVERIFY(kit.game().events().isEmpty());
}

void TestLauncherUpdateWindow::confirmLaterSnoozes()
{
    UpdateWindowKit kit;
    kit.game().setUpdating(true);
    const auto window = kit.makeWindowWithOffer(false, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, kUpdateDialog), QStringLiteral("yes")));
    QPointer<KiteSmallInformationDialog> confirm = updatedialogs::find(*window, kConfirmDialog);
    QVERIFY(confirm);
    // Declining here has the same effect on the manager as declining the offer: the notify flag is
    // cleared and the timer runs again. The game update goes on without a pause.
    QVERIFY(updatedialogs::click(*confirm, QStringLiteral("no")));
    QTRY_VERIFY(!confirm);
    QVERIFY(!kit.manager().isNotifyUpdate());
    QVERIFY(kit.manager().isTimerActive());
    QVERIFY(kit.game().events().isEmpty());
    QVERIFY(window->isVisible());
}

void TestLauncherUpdateWindow::confirmWithoutRoom()
{
    UpdateWindowKit kit;
    kit.game().setUpdating(true);
    // 6291455 bytes, one short of the limit. The confirmation still opens, so on this path the
    // disk is checked only when the confirmation is accepted.
    kit.setFreeBytes(6 * kSize - 1);
    const auto window = kit.makeWindowWithOffer(true, QStringLiteral("trace-offer"), QStringLiteral("ORDER"));
    QVERIFY(window);
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, kUpdateDialog), QStringLiteral("yes")));
    KiteSmallInformationDialog *confirm = updatedialogs::find(*window, kConfirmDialog);
    QVERIFY(confirm);
    // Created after the first click, so the disk message found below must come from the click on
    // the confirmation.
    MessageLog messages;
    QVERIFY(updatedialogs::click(*confirm, QStringLiteral("yes")));
    QVERIFY(messages.contains(QStringLiteral("disk space not enough, return")));
    QVERIFY(!updatedialogs::toastTexts().isEmpty());
    QVERIFY(updatedialogs::find(*window, kConfirmDialog)->isVisible());
    // The disk check has to come before the pause. In the other order a game download would be
    // stopped for an update that cannot start.
    QVERIFY(kit.game().events().isEmpty());
    QVERIFY(!kit.loadSteps().contains(50));
}

void TestLauncherUpdateWindow::pauseOnlyWhileUpdating()
{
    UpdateWindowKit kit;
    const auto window = kit.makeWindow();
    // The first call is made with no game update running and must do nothing. The second, after
    // the state changes, must give exactly one event, which shows that the state is read on each
    // call.
    window->pauseGameDownloadIfUpdating();
    QVERIFY(kit.game().events().isEmpty());
    kit.game().setUpdating(true);
    window->pauseGameDownloadIfUpdating();
    QCOMPARE(kit.game().events().size(), 1);
    QCOMPARE(kit.game().events().first().first, UserClickedPause);
    QCOMPARE(kit.game().events().first().second, QString());
}

void TestLauncherUpdateWindow::translationRefresh_data()
{
    QTest::addColumn<bool>("needed");
    QTest::newRow("no newer table") << false;
    QTest::newRow("a newer table") << true;
}

void TestLauncherUpdateWindow::translationRefresh()
{
    QFETCH(bool, needed);
    UpdateWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(kit.waitForUpdateConnection());
    // Title and version are read in each row instead of being written out, because the table in
    // use belongs to the process and may have been changed by an earlier row.
    const QString titleBefore = window->windowTitle();
    const QString versionBefore = TranslationManager::instance()->langVersion();

    // A downloaded table, encrypted as the translation check stores it.
    const QByteArray table = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<translations version=\"draft\"><context name=\"Global\">"
                             "<translation key=\"Veldmark\"><en_US>Veldmark Refreshed</en_US></translation>"
                             "</context></translations>";
    // The constant holds two values in one string. The split is at the first comma, so "a,b" gives
    // "a" and "b" for the constructor.
    const std::string &pair = AesManager::OPENAPI;
    const std::size_t comma = pair.find(',');
    const AesManager aes(pair.substr(0, comma), pair.substr(comma + 1));
    const QString file = kit.installRoot() + QStringLiteral("/9.9.1.dat");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The encrypted result is binary, so it is carried over by length as a byte array and not
    // through a text conversion that could alter it.
    out.write(QByteArray::fromStdString(aes.encrypt(table.toStdString())));
    // Closing flushes the data to disk. It has to happen before the signal, because the receiver
    // is given only the path and reads the file itself.
    out.close();

    MessageLog messages;
    // The client's signal is emitted directly, so the test skips the download and starts where the
    // window takes over.
    emit kit.client().sigUpdateLauncherTranslation(needed, QStringLiteral("9.9.1"), file, QStringLiteral("trace-tr"));
    QVERIFY(messages.contains(QStringLiteral("onUpdateLauncherTranslation, bNeedTranslation: %1, version: 9.9.1, "
                                             "targetFile: %2")
                                  .arg(needed ? QStringLiteral("true") : QStringLiteral("false"), file)));
    // Not at once: after a short delay.
    QCOMPARE(window->windowTitle(), titleBefore);
    if (needed) {
        // The table maps the key Veldmark to this text, so the changed title shows that the file
        // was decrypted, loaded and applied to a window that already existed.
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Veldmark Refreshed"));
        // The table calls itself draft in its version attribute, so the 9.9.1 expected here cannot
        // have come from there.
        QCOMPARE(TranslationManager::instance()->langVersion(), QStringLiteral("9.9.1"));
    } else {
        // That nothing happens cannot be polled for, so the row waits a fixed 600 ms. This must
        // stay longer than the delay before a refresh, or the row would pass without proving
        // anything.
        QTest::qWait(600);
        QCOMPARE(window->windowTitle(), titleBefore);
        QCOMPARE(TranslationManager::instance()->langVersion(), versionBefore);
    }
}

QTEST_MAIN(TestLauncherUpdateWindow)
#include "tst_launcherupdate_window.moc"
