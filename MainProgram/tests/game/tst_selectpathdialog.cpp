// The install-path dialog offscreen: the required size from the game-data fake, the volumes from
// a table of folders in the test's root, the folder picker answering fixed folders, and the
// login gate and the locate dialog behind recording fakes.
#include "Game/View/selectpath/downloadselectpathdialog.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "FakeLoginStateSource.h"
#include "LoopGapWatch.h"
#include "MainWindowCallLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "RecordingLocateGameOpener.h"
#include "RecordingRequestSource.h"
#include "SelectPathTestWorld.h"
#include "SlowDeviceFile.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;

namespace {

// A 64-bit constant, so sizes built from it stay 64-bit: 50 * kGiB is 53687091200 bytes, far past
// what an int holds.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// Given both to the dialog's constructor and to each ModalDialogDriver, so the name the driver
// works with cannot drift from the dialog's own.
const QString kName = QStringLiteral("GetGameSelectPathDialog");

// Searches all descendants, not just direct children, and returns null unless both the object name
// and the type T match. Most callers dereference the result at once, so a widget renamed in the
// dialog has to be renamed here too.
template<typename T> T *part(QWidget &dialog, const QString &name)
{
    return dialog.findChild<T *>(name);
}

// Compares as plain text, so markup inside the browser does not have to be repeated in the
// expected strings.
QString hintOf(QWidget &dialog)
{
    return part<KiteTextBrowser>(dialog, QStringLiteral("m_recommandLabel"))->toPlainText();
}

bool installEnabled(QWidget &dialog)
{
    return part<KiteIconTextButton>(dialog, QStringLiteral("DownloadSelectPathDialog_m_installBtn"))->isEnabled();
}

// Asks isHidden(), the widget's own flag, because isVisible() is false for every child as long as
// the dialog itself is not on screen, and several tests check a dialog they never show. A widget
// that does not exist counts as not shown.
bool shown(QWidget &dialog, const QString &name)
{
    QWidget *widget = dialog.findChild<QWidget *>(name);
    return widget && !widget->isHidden();
}

// Runs the folder picker once through the real button. The answer comes from the world, so
// setPicked() has to be called before this. A failing QVERIFY in here records the failure but
// leaves only this helper; the calling test goes on with its next line.
void clickModify(QWidget &dialog)
{
    if (!dialog.isVisible()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    QVERIFY(ModalDialogDriver::clickButton(part<KiteIconTextButton>(dialog, QStringLiteral("modifyBtn"))));
}

} // namespace

// Each test builds its own SelectPathTestWorld, opens a dialog over it with makeDialog() and
// checks labels, button states and paths. Tests that need no modal result press buttons directly;
// those that check how the dialog ends run exec() and let a ModalDialogDriver act from inside its
// event loop. The request source, login gate and locate opener are members, because the dialog
// only gets pointers to them or reaches them through a global.
class TestSelectPathDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around every test function and around each row of a
    // data-driven one, so no row sees what an earlier row recorded in the fakes replaced there.
    void init();
    void cleanup();
    void spaceGate_data();
    void spaceGate();
    void fullPickKeepsLastPathWithRoom();
    void warnings_data();
    void warnings();
    void pickAndInstall();
    void unwritablePickStaysOpen();
    void cancelledPickChangesNothing();
    void hint_data();
    void hint();
    void badge_data();
    void badge();
    void locateRefused();
    void locateQuestionAndButtonApart();
    void locateAllowed();
    void slowDiskKeepsTheWindowTurning_data();
    void slowDiskKeepsTheWindowTurning();

private:
    // The callers declare their world before the dialog, so the dialog is destroyed first and the
    // folders behind it are still there at that moment.
    std::unique_ptr<DownloadSelectPathDialog> makeDialog(const SelectPathTestWorld &world, qint64 required);

    // Declared before m_requests, which is constructed with it; members are destroyed in reverse
    // order, so the log outlives the source that writes to it.
    MainWindowCallLog m_log;
    std::unique_ptr<RecordingRequestSource> m_requests;
    // Shared with LoginStateSource, which gets the same object in init(); the test keeps its own
    // handle to switch the answer and read the recorded checks.
    std::shared_ptr<FakeLoginStateSource> m_login;
    RecordingLocateGameOpener m_locate;
};

void TestSelectPathDialog::initTestCase()
{
    // The hint tests compare whole English sentences, so the language is fixed before any dialog
    // is built instead of following the machine's locale.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestSelectPathDialog::init()
{
    m_requests = std::make_unique<RecordingRequestSource>(m_log);
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginStateSource::install(m_login);
    // Assigning a fresh opener drops the openings recorded by the previous test; the object's
    // address stays the same.
    m_locate = RecordingLocateGameOpener();
}

void TestSelectPathDialog::cleanup()
{
    // Takes the fake out of the global, so nothing after the test asks a login source that belongs
    // to it.
    LoginStateSource::install(nullptr);
    m_requests.reset();
}

std::unique_ptr<DownloadSelectPathDialog> TestSelectPathDialog::makeDialog(const SelectPathTestWorld &world,
                                                                           qint64 required)
{
    // The required size has to be in the request source before the constructor runs: the tests
    // read the gate's result straight after construction, without any further call. The dialog
    // receives raw pointers to m_requests and m_locate, so it must be gone before cleanup() resets
    // the source; a unique_ptr local to the test function sees to that.
    GameDataInfo data;
    data.requiredDiskSpace = required;
    m_requests->setGameDataInfo(data);
    return std::make_unique<DownloadSelectPathDialog>(kName, nullptr, m_requests.get(), &m_locate, world.environment());
}

// The rows fix this rule: installing is allowed when the required size is above zero and the free
// space is either unknown or at least that size. A refusal also turns the free-space figure from
// grey to red.
void TestSelectPathDialog::spaceGate_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("required");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("colour");
    QTest::newRow("room enough") << 80 * kGiB << 50 * kGiB << true << "#C9C9C9";
    // The comparison includes equality: 50 GiB free for 50 GiB required still passes.
    QTest::newRow("exactly enough") << 50 * kGiB << 50 * kGiB << true << "#C9C9C9";
    QTest::newRow("too little") << 20 * kGiB << 50 * kGiB << false << "#EF4949";
    // -1 is how the world says that the free space could not be read. Taken as a plain number it
    // would be smaller than any requirement and block the install.
    QTest::newRow("unmeasurable counts as enough") << qint64(-1) << 50 * kGiB << true << "#C9C9C9";
    // A size the game data does not give is no size to pass a check with.
    QTest::newRow("no size given") << 80 * kGiB << qint64(0) << false << "#EF4949";
    QTest::newRow("a negative size") << 80 * kGiB << qint64(-5) << false << "#EF4949";
    // Here both exceptions meet: unknown free space normally passes, but the invalid size wins and
    // the button stays off.
    QTest::newRow("a negative size, unmeasurable") << qint64(-1) << qint64(-5) << false << "#EF4949";
}

void TestSelectPathDialog::spaceGate()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, required);
    QFETCH(bool, enabled);
    QFETCH(QString, colour);
    SelectPathTestWorld world;
    // The start path expected below lies on this volume, the only one, which is added with the
    // last argument true.
    world.addVolume(QStringLiteral("fast"), freeBytes, true, true);
    auto dialog = makeDialog(world, required);
    QCOMPARE(dialog->currentPath(), world.path(QStringLiteral("fast/Launcher/Veldmark")));
    QCOMPARE(installEnabled(*dialog), enabled);
    QCOMPARE(part<KiteLabel>(*dialog, QStringLiteral("m_spaceAvaContentLabel"))->GetTextColorParams(), colour);
    // Frame and button are opposites in every row: the shortage notice shows exactly when
    // installing is blocked.
    QCOMPARE(shown(*dialog, QStringLiteral("m_insufficientSpaceFrame")), !enabled);
    // 50 GiB must appear as 50 in the label. The zero and negative rows have no meaningful figure
    // to look for.
    if (required > 0)
        QVERIFY(part<KiteLabel>(*dialog, QStringLiteral("m_spaceLabel"))->GetText().contains(QStringLiteral("50")));
}

// Separates the two getters. currentPath() follows the pick even when the volume is too small,
// while selectedPath() stays on the last folder that had room. Here a pick with 1 GiB free against
// 50 GiB required changes the first and not the second.
void TestSelectPathDialog::fullPickKeepsLastPathWithRoom()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    const QString full = world.addVolume(QStringLiteral("full"), 1 * kGiB, true);
    auto dialog = makeDialog(world, 50 * kGiB);
    // Read before the pick, while the dialog still stands on the volume with 80 GiB free.
    const QString roomy = dialog->selectedPath();
    world.setPicked(full);
    clickModify(*dialog);
    // The picked folder is not used as it is: VeldmarkGamesGlobal/Veldmark is appended to it.
    QCOMPARE(dialog->currentPath(), full + QStringLiteral("/VeldmarkGamesGlobal/Veldmark"));
    QVERIFY(!installEnabled(*dialog));
    QCOMPARE(part<KiteLabel>(*dialog, QStringLiteral("m_spaceAvaContentLabel"))->GetTextColorParams(),
             QStringLiteral("#EF4949"));
    QVERIFY(shown(*dialog, QStringLiteral("m_insufficientSpaceFrame")));
    QCOMPARE(dialog->selectedPath(), roomy);
}

// The two warnings exclude each other. A folder with the client file in it gets only the installed
// warning, any other content gets only the not-empty one, and an empty or missing folder gets
// neither.
void TestSelectPathDialog::warnings_data()
{
    QTest::addColumn<QString>("content"); // a file name put into the install folder, empty for none
    QTest::addColumn<bool>("makeFolder");
    QTest::addColumn<bool>("installedWarning");
    QTest::addColumn<bool>("notEmptyWarning");
    QTest::newRow("holds the game client") << "VeldmarkClient" << true << true << false;
    QTest::newRow("holds something else") << "notes.txt" << true << false << true;
    QTest::newRow("exists, empty") << "" << true << false << false;
    QTest::newRow("missing") << "" << false << false << false;
}

void TestSelectPathDialog::warnings()
{
    QFETCH(QString, content);
    QFETCH(bool, makeFolder);
    QFETCH(bool, installedWarning);
    QFETCH(bool, notEmptyWarning);
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    const QString games = world.addVolume(QStringLiteral("games"), 80 * kGiB, true);
    const QString folder = games + QStringLiteral("/VeldmarkGamesGlobal/Veldmark");
    // Comes before the file is written, since opening a QFile for writing does not create missing
    // parent folders.
    if (makeFolder)
        QVERIFY(QDir().mkpath(folder));
    if (!content.isEmpty()) {
        QFile file(folder + QLatin1Char('/') + content);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto dialog = makeDialog(world, 50 * kGiB);
    // The folder's content is complete before the pick, because the check under test is the one
    // the pick sets off.
    world.setPicked(games);
    clickModify(*dialog);
    QCOMPARE(dialog->currentPath(), folder);
    QCOMPARE(shown(*dialog, QStringLiteral("m_pathHasGameExeErrorLabel")), installedWarning);
    QCOMPARE(shown(*dialog, QStringLiteral("m_pathHasFileErrorLabel")), notEmptyWarning);
}

void TestSelectPathDialog::pickAndInstall()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    // A plain folder on the volume rather than the volume's root, to show that the install
    // subfolders are appended there as well.
    const QString games = world.path(QStringLiteral("fast/Games"));
    QVERIFY(QDir().mkpath(games));
    auto dialog = makeDialog(world, 50 * kGiB);
    // The trailing slash is deliberate: the expected path has a single slash at that point, so the
    // dialog must not double it.
    world.setPicked(games + QLatin1Char('/'));
    const QString expected = games + QStringLiteral("/VeldmarkGamesGlobal/Veldmark");
    // exec() blocks until the dialog closes, so the steps are queued first and run inside its
    // event loop. A step that goes wrong reports through driver.fail(), and the failure is raised
    // after exec() has returned.
    ModalDialogDriver driver(kName);
    driver.click(QStringLiteral("modifyBtn"))
        .then([&](QWidget *shownDialog) {
            if (part<KiteLabel>(*shownDialog, QStringLiteral("DownloadSelectPathDialog_m_lineEdit"))->GetText() != expected)
                driver.fail(QStringLiteral("path label does not show the picked install folder"));
        })
        .click(QStringLiteral("DownloadSelectPathDialog_m_installBtn"))
        .start();
    const int result = dialog->exec();
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QCOMPARE(result, 1);
    QCOMPARE(dialog->selectedPath(), expected);
    // The test itself created only fast/Games. The two folders below it exist because the install
    // button made them.
    QVERIFY(QFileInfo(expected).isDir());
}

void TestSelectPathDialog::unwritablePickStaysOpen()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    // A file where a folder of the install path belongs: no one can create the folder.
    const QString blocked = world.path(QStringLiteral("fast/blocked"));
    // Only the parent exists as a folder; the next path component is taken by a file, so creating
    // the install path must fail. Unlike removed write permission, this also holds when the tests
    // run as root.
    QVERIFY(QDir().mkpath(blocked));
    QFile blocker(blocked + QStringLiteral("/VeldmarkGamesGlobal"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto dialog = makeDialog(world, 50 * kGiB);
    world.setPicked(blocked);
    ModalDialogDriver driver(kName);
    // After the failed install the dialog is still open, so the driver has to close it itself, or
    // exec() would not return.
    driver.click(QStringLiteral("modifyBtn"))
        .click(QStringLiteral("DownloadSelectPathDialog_m_installBtn"))
        .then([&](QWidget *shownDialog) {
            if (!shownDialog->isVisible())
                driver.fail(QStringLiteral("the dialog closed on a folder that cannot be created"));
        })
        .click(QStringLiteral("KiteWindow_closebtn"))
        .start();
    // 1 is the result of an accepted install, as pickAndInstall() checks; leaving through the
    // close button must not give it.
    QVERIFY(dialog->exec() != 1);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

void TestSelectPathDialog::cancelledPickChangesNothing()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    auto dialog = makeDialog(world, 50 * kGiB);
    const QString before = dialog->currentPath();
    // An empty path is the picker's answer when the user cancels.
    world.setPicked(QString());
    clickModify(*dialog);
    QCOMPARE(dialog->currentPath(), before);
}

void TestSelectPathDialog::hint_data()
{
    QTest::addColumn<QString>("picked");   // a volume of the world, empty for the recommendation
    QTest::addColumn<QString>("expected"); // %1 is the volume's folder
    QTest::newRow("the recommended SSD")
        << "" << "Drive %1 selected. Using an SSD will significantly speed up installation and launch.";
    QTest::newRow("an HDD picked") << "slow" << "You selected an HDD instead of an SSD.";
    QTest::newRow("another SSD picked") << "other" << "Install path: Drive %1 (SSD). Faster installation and loading.";
    // Going back to the recommended volume gives the recommendation text again, not the text for
    // just any SSD.
    QTest::newRow("the recommended SSD picked again")
        << "fast" << "Drive %1 selected. Using an SSD will significantly speed up installation and launch.";
}

void TestSelectPathDialog::hint()
{
    QFETCH(QString, picked);
    QFETCH(QString, expected);
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    world.addVolume(QStringLiteral("slow"), 800 * kGiB, false);
    world.addVolume(QStringLiteral("other"), 800 * kGiB, true);
    auto dialog = makeDialog(world, 50 * kGiB);
    // The recommendation stays on "fast" with 80 GiB free, although "slow" and "other" offer 800
    // GiB each, so the largest free space does not decide it.
    QCOMPARE(dialog->recommendedDriveLetter(), world.path(QStringLiteral("fast")));
    const QString volume = world.path(picked.isEmpty() ? QStringLiteral("fast") : picked);
    if (!picked.isEmpty()) {
        world.setPicked(volume);
        clickModify(*dialog);
    }
    // replace() and not arg(), because the HDD sentence has no %1 and arg() would warn about a
    // missing placeholder. It edits in place, hence the copy.
    QCOMPARE(hintOf(*dialog), QString(expected).replace(QStringLiteral("%1"), volume));
}

// The badge goes with the kind of disk currently selected, whether the dialog chose it or the user
// did.
void TestSelectPathDialog::badge_data()
{
    QTest::addColumn<bool>("recommendedSsd");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("badge");
    QTest::newRow("the recommended SSD, not picked") << true << "" << true;
    QTest::newRow("an SSD picked") << true << "other" << true;
    QTest::newRow("an HDD picked") << true << "slow" << false;
    QTest::newRow("the recommended HDD, not picked") << false << "" << false;
}

void TestSelectPathDialog::badge()
{
    QFETCH(bool, recommendedSsd);
    QFETCH(QString, picked);
    QFETCH(bool, badge);
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, recommendedSsd, true);
    // Both other volumes have 10 GiB for a required 50 GiB. The SSD among them must still show the
    // badge, so the badge does not depend on there being room.
    world.addVolume(QStringLiteral("slow"), 10 * kGiB, false);
    world.addVolume(QStringLiteral("other"), 10 * kGiB, true);
    auto dialog = makeDialog(world, 50 * kGiB);
    if (!picked.isEmpty()) {
        world.setPicked(world.path(picked));
        clickModify(*dialog);
    }
    QCOMPARE(dialog->badgeShown(), badge);
}

// "Game already installed?" and "Locate now" read as two phrases: a gap between them.
void TestSelectPathDialog::locateQuestionAndButtonApart()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    auto dialog = makeDialog(world, 50 * kGiB);
    // Positions are only settled once the layout has run, so the dialog is shown before anything
    // is measured.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *tip = part<KiteLabel>(*dialog, QStringLiteral("locateFrame_tipLabel"));
    auto *locate = part<KiteIconTextButton>(*dialog, QStringLiteral("m_locateGameBtn"));
    // Both edges are mapped to the dialog's coordinates, as the two widgets may sit in different
    // parents. A label starting at x 100 and 80 wide ends at 180; a button starting at 186 leaves
    // a gap of 6, which passes the minimum of 4.
    const int tipEnd = tip->mapTo(dialog.get(), QPoint(tip->width(), 0)).x();
    const int buttonStart = locate->mapTo(dialog.get(), QPoint(0, 0)).x();
    QVERIFY2(buttonStart - tipEnd >= 4, qPrintable(QStringLiteral("gap %1 px").arg(buttonStart - tipEnd)));
}

// With the login gate saying no, a click asks the gate once, under its own action name, and stops
// there: no locate dialog, no click event, and the button can be pressed again.
void TestSelectPathDialog::locateRefused()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    m_login->setKeyActionAllowed(false);
    RecordingEventSink events;
    auto dialog = makeDialog(world, 50 * kGiB);
    auto *locate = part<KiteIconTextButton>(*dialog, QStringLiteral("m_locateGameBtn"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(ModalDialogDriver::clickButton(locate));
    QCOMPARE(m_login->keyActionChecks(), QStringList{QStringLiteral("locate_game_install_panel")});
    QVERIFY(m_locate.openings().isEmpty());
    QVERIFY(events.events().isEmpty());
    QVERIFY(locate->isEnabled());
}

// With the gate open, one click opens one locate dialog, whose parent is the path dialog, and
// reports one event. Confirming the locate dialog then closes the path dialog too.
void TestSelectPathDialog::locateAllowed()
{
    SelectPathTestWorld world;
    world.addVolume(QStringLiteral("fast"), 80 * kGiB, true, true);
    RecordingEventSink events;
    auto dialog = makeDialog(world, 50 * kGiB);
    ModalDialogDriver driver(kName);
    driver.click(QStringLiteral("m_locateGameBtn"))
        .then([&](QWidget *shownDialog) {
            // Checked first, since first() on an empty list is not allowed.
            if (m_locate.openings().size() != 1) {
                driver.fail(QStringLiteral("no locate dialog"));
                return;
            }
            const RecordingLocateGameOpener::Opening opening = m_locate.openings().first();
            if (opening.name != QStringLiteral("Game installed, locate now") || opening.source != QStringLiteral("3")
                || opening.parent != shownDialog)
                driver.fail(QStringLiteral("locate dialog opened with other values"));
            if (!part<KiteIconTextButton>(*shownDialog, QStringLiteral("m_locateGameBtn"))->isEnabled())
                driver.fail(QStringLiteral("Locate now stays disabled"));
            // Has to happen within the step: the path dialog is still in exec(), and this
            // confirmation is what ends it.
            m_locate.confirm();
        })
        .start();
    const int result = dialog->exec();
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    // 0 and not 1: the user pointed to an existing game, so the caller must not take the result
    // for an install.
    QCOMPARE(result, 0);
    QCOMPARE(events.events().size(), 1);
    const RecordingEventSink::Event event = events.last();
    QCOMPARE(event.name, QStringLiteral("home"));
    QCOMPARE(event.params.value(QStringLiteral("category")).toString(), QStringLiteral("click_find_game"));
    QCOMPARE(event.params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click"));
}

// Serves as both the delay of each disk answer and the limit for the longest standstill, so the
// two cannot get out of step.
constexpr int kSlowDiskAnswerMs = 1500;

void TestSelectPathDialog::slowDiskKeepsTheWindowTurning_data()
{
    QTest::addColumn<bool>("rotational");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("badge");
    QTest::newRow("a rotating disk") << true << "You selected an HDD instead of an SSD." << false;
    QTest::newRow("a solid-state disk")
        << false << "Drive %1 selected. Using an SSD will significantly speed up installation and launch." << true;
}

// The dialog over the real machine's readings, on a volume whose disk answers each question
// late (its kind a named pipe that answers after 1.5 s): the window's thread keeps turning
// while the dialog is built, and the dialog shows what the disk said. The window never stands
// still as long as one answer of the disk takes, which a reading on its own thread would make it
// do; anything shorter is the dialog's own building, which on a loaded two-core machine took
// 0.8 s.
void TestSelectPathDialog::slowDiskKeepsTheWindowTurning()
{
    QFETCH(bool, rotational);
    QFETCH(QString, hint);
    QFETCH(bool, badge);
    TestEnvironment env;
    struct stat st;
    // The fake disk gets the real device number of the test's folder. A lookup that goes from a
    // path through stat to sysfs therefore ends at the fake entry.
    QCOMPARE(::stat(QFile::encodeName(env.root()).constData(), &st), 0);
    // Linux gives major number 0 to file systems without a block device, such as tmpfs, and there
    // is then no disk entry to imitate.
    if (::major(st.st_dev) == 0)
        QSKIP("the test folder lies on a file system without a block device");
    const QString volume = env.path(QStringLiteral("volume"));
    QVERIFY(QDir().mkpath(volume + QStringLiteral("/Launcher/bin")));
    // Puts the launcher's program folder on the fake volume, from which the start path
    // volume/Launcher/Veldmark checked below follows.
    env.setEnv("VELDMARK_PROGRAM_DIR", volume + QStringLiteral("/Launcher/bin"));
    SysRootFixture sys(env.path(QStringLiteral("sys")));
    sys.addDisk(QStringLiteral("vdx"), int(::major(st.st_dev)), int(::minor(st.st_dev)), rotational);
    // One line in the kernel's mountinfo layout: the device number, then the mount point, which is
    // the test's volume folder, and after the dash the file system type and the device.
    QVERIFY(sys.write(QStringLiteral("/proc/self/mountinfo"),
                      QStringLiteral("36 35 %1:%2 / %3 rw,relatime - ext4 /dev/vdx rw\n")
                          .arg(::major(st.st_dev))
                          .arg(::minor(st.st_dev))
                          .arg(volume)
                          .toUtf8()));
    SlowDeviceFile disk;
    // Replaces the attribute that addDisk() set up, so it has to come after it. The kernel writes
    // 1 for a rotating disk and 0 for a solid-state one.
    QVERIFY(disk.start(sys.path(QStringLiteral("/sys/devices/pci0000:00/block/vdx/queue/rotational")),
                       rotational ? "1\n" : "0\n", kSlowDiskAnswerMs));
    GameDataInfo data;
    data.requiredDiskSpace = 1024;
    m_requests->setGameDataInfo(data);

    // Started before the dialog and read right after its constructor, so the figure covers the
    // building and nothing else.
    LoopGapWatch gaps;
    gaps.start();
    // Built directly and not with makeDialog(), which would pass the environment of a fake world;
    // this test needs the one that reads the system.
    DownloadSelectPathDialog dialog(kName, nullptr, m_requests.get(), &m_locate, SelectPathEnvironment::system());
    const qint64 largest = gaps.largestMs();

    // Proves the slow disk was really asked, and more than once. Without this, a short gap could
    // just mean that nobody read the pipe.
    QVERIFY2(disk.answered() >= 2, qPrintable(QString::number(disk.answered())));
    QVERIFY2(largest < kSlowDiskAnswerMs, qPrintable(QStringLiteral("the window stood still %1 ms").arg(largest)));
    // Nothing is waited for between the constructor and these checks: the disk's late answers must
    // already be in the dialog when construction ends.
    QCOMPARE(dialog.recommendedDriveLetter(), volume);
    QCOMPARE(dialog.currentPath(), volume + QStringLiteral("/Launcher/Veldmark"));
    // The drive the hint names is the volume the file system reports for the folder.
    QCOMPARE(hintOf(dialog), QString(hint).replace(QStringLiteral("%1"), QStorageInfo(volume).rootPath()));
    QCOMPARE(dialog.badgeShown(), badge);
}

QTEST_MAIN(TestSelectPathDialog)
#include "tst_selectpathdialog.moc"
