// The game settings window's maintenance actions on generated installs, offscreen over a real
// main window: cache clearing (what stays, what goes, links, a failing removal, a running
// game), relocation through the locate opener, the crash-log folder or its tip, and the
// one-click repair's roads behind the login gate.
#include "Game/View/gamemenu/gamemenudialogs.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"

#include "GameMenuTestHost.h"
#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "RecordingLocateGameOpener.h"
#include "RecordingLoginGate.h"
#include "log/NxSdkTraceLogManager.h"
#include "UrlRecorder.h"

#include <QApplication>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace kite_components;

namespace {

// Creates the parent folders first, so tests can name a deep path in one call. QVERIFY returns
// only from this helper: on a failed open the test is marked failed, but the calling test function
// runs on.
void writeFile(const QString &path, const QByteArray &content = QByteArrayLiteral("data"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Removal calls that refuse the entries with the given names and do the rest.
class RefusingRemovals : public SafeRemoval::FileOperations
{
public:
    // The names are bare entry names, not paths, so "stuck.bin" is refused in whatever folder it
    // turns up.
    explicit RefusingRemovals(const QStringList &names) : m_names(names) {}
    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        // The name comes as raw bytes relative to folderFd; it is decoded as UTF-8 to compare with
        // the QStringList.
        if (m_names.contains(QString::fromUtf8(name))) {
            // Mirrors the contract of POSIX unlinkat: -1 as the result and the reason in errno.
            // errno is set last before the return so that nothing in between can overwrite it.
            errno = EACCES;
            return -1;
        }
        // The qualified call reaches the real removal in the base class; an unqualified one would
        // call this override again without end.
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }

private:
    QStringList m_names;
};

// Records the locate openings in place of the game menu's dialogs.
class RecordingMenu : public GameMenuDialogs
{
public:
    // Opens nothing: the callback is handed to the recorder, and the test decides when it runs by
    // calling opener.confirm(). That lets a test change the game state between the opening and the
    // confirmation.
    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override
    {
        opener.openLocateGame(name, parent, source, std::move(onConfirmed));
    }
    // Public because the tests read openings() and call confirm() on it directly.
    RecordingLocateGameOpener opener;
};

// The top-level widget of that object name that is still alive and not about to be deleted.
struct ModalFinder
{
    // Returns null when no such widget is showing, which tests use both to find a notice and to
    // prove that it has gone.
    static QWidget *topLevel(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // The visibility test passes over a window that has been closed but still waits for
            // its deferred deletion.
            if (widget->objectName() == name && widget->isVisible())
                return widget;
        }
        return nullptr;
    }
};

// findChild searches the whole tree below the dialog and gives null if the name or the type does
// not match. Buttons of the "More" page can be found only after that page has been selected once.
KiteIconTextButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<KiteIconTextButton *>(QString::fromLatin1(name));
}

} // namespace

class TestGameMenuMaintenance : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each test function and
    // each of its data rows, so rows share no game folder.
    void initTestCase();
    void init();
    void cleanup();

    void clearsTheCache();
    void failingEntryFailsTheClearing();
    void clearingRefused_data();
    void clearingRefused();
    void pakStoreLinkGoesAsALink();
    void missingPakStoreIsASuccess();
    void relocation();
    void relocationRefused();
    void crashLogs_data();
    void crashLogs();
    void relocationDialogGoneBeforeTheGate();
    void repair_data();
    void repair();
    void repairButtonsFollowTheVersion();
    void repairUpdateFirst_data();
    void repairUpdateFirst();
    void repairUpdateFirstClosed();

private:
    GameSettingDialog *openMorePage();
    // Opens the "More" page with the gate and the repair services recorded.
    GameSettingDialog *openForRepair();
    // The recorded calls that start with "request.", in the order in which they were made.
    QStringList requestCalls() const;
    // The trace id of the running repair; empty when no repair is under way.
    QString repairTraceId() const;
    void clickClear();
    // Built from the current host's root, so it may be called only between init() and cleanup().
    QString saved() const { return m_host->root() + QStringLiteral("/Veldmark/Saved"); }

    std::unique_ptr<GameMenuTestHost> m_host;
    // A folder apart from the game's root. It holds what links point to, so a test can prove that
    // a removal did not follow a link.
    std::unique_ptr<QTemporaryDir> m_outside;
    // Null unless a test installs a gate of its own; it is shared with LoginStateSource, so the
    // test can still steer it after installing it.
    std::shared_ptr<RecordingLoginGate> m_gate;
    // QPointer entries, because a window may be destroyed along with its parent before cleanup()
    // reaches it.
    QList<QPointer<KiteWindow>> m_repairWindows;
};

void TestGameMenuMaintenance::initTestCase()
{
    GameMenuTestHost::prepareProcess();
}

void TestGameMenuMaintenance::init()
{
    m_host = std::make_unique<GameMenuTestHost>();
    QVERIFY(m_host->ready());
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_outside->isValid());
    // Each test starts from a bound game; the ones that need an unbound game clear the paths
    // themselves.
    m_host->bindGame();
}

void TestGameMenuMaintenance::cleanup()
{
    // Deleting through the QPointer does nothing for a window that is already gone. as_const keeps
    // the range loop from detaching the list.
    for (const QPointer<KiteWindow> &window : std::as_const(m_repairWindows))
        delete window.data();
    m_repairWindows.clear();
    // repair() ends with the update notice still showing in some rows. Left alone it could be
    // taken for the notice of a later row, since topLevel() looks at the whole application.
    if (QWidget *notice = ModalFinder::topLevel(QStringLiteral("gameupdatedlg")))
        delete notice;
    m_gate.reset();
    // Takes out the RecordingMenu that some tests install, so that the next test does not open
    // dialogs through it.
    GameMenuDialogs::install(nullptr);
    // Goes after the windows above, which have the host's main window as their parent.
    m_host.reset();
    m_outside.reset();
}

// Row 1 is the "More" page. It is built when first selected, so the clear, crash-log and repair
// buttons exist only after this call. Returns null if the window did not open, which callers
// check.
GameSettingDialog *TestGameMenuMaintenance::openMorePage()
{
    GameSettingDialog *dialog = m_host->open();
    if (dialog)
        m_host->selectRow(1);
    return dialog;
}

void TestGameMenuMaintenance::clickClear()
{
    KiteIconTextButton *clear = button(m_host->dialog(), "GameSettingDialog_clearCacheBtn");
    // click() on a disabled button does nothing, so without this check a test that expects a
    // refusal could fail for an unclear reason.
    QVERIFY(clear && clear->isEnabled());
    clear->click();
}

void TestGameMenuMaintenance::clearsTheCache()
{
    // Four folder names inside Saved survive the clearing. Each gets a file, so that the later
    // count of 4 skipped entries has a known source.
    for (const char *kept : {"Env", "Version", "PersistentDownloadDir", "Paks"})
        writeFile(saved() + QLatin1Char('/') + QLatin1String(kept) + QStringLiteral("/keep.bin"));
    // Differs from the kept "Paks" only in case and must go: the kept names are compared
    // case-sensitively. This needs a file system that holds both names side by side.
    writeFile(saved() + QStringLiteral("/paks/inner.bin"));
    writeFile(saved() + QStringLiteral("/Other/deep/inner.bin"));
    // A dotted folder is hidden on Unix, so a clearing that lists entries without the hidden ones
    // would leave it behind.
    writeFile(saved() + QStringLiteral("/.dotted/inner.bin"));
    writeFile(saved() + QStringLiteral("/loose.log"));
    writeFile(m_outside->filePath(QStringLiteral("target/precious.bin")));
    // A link to a folder: the link itself must be removed, while precious.bin behind it must stay.
    QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("target")), saved() + QStringLiteral("/outside.link")));
    writeFile(m_host->root() + QStringLiteral("/SDKGamedata/Paks/pak0.pak"));

    QVERIFY(openMorePage());
    // Set up after the window has opened, so that it holds the messages of the click and not those
    // of the opening.
    MessageLog log;
    clickClear();

    // Hidden is needed here, or a leftover ".dotted" would escape the comparison.
    QStringList left = QDir(saved()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, QStringList({"Env", "Paks", "PersistentDownloadDir", "Version"}));
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("target/precious.bin"))));
    // The pak store beside Saved goes as a whole, although a folder named Paks inside Saved is
    // kept.
    QVERIFY(!QFileInfo::exists(m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QCOMPARE(m_host->game().clearDownloadingDataCalls(), 1);
    const QStringList finished = log.messagesWith(QStringLiteral("[ClearCache] finished"));
    QCOMPARE(finished.size(), 1);
    // Only direct entries of Saved are counted. Skipped: Env, Version, PersistentDownloadDir and
    // Paks, which makes 4.
    QVERIFY2(finished.first().contains(QStringLiteral("saved skipped: 4")), qPrintable(finished.first()));
    // Removed: paks, Other, .dotted, loose.log and outside.link, which makes 5. Other counts once
    // despite its nested folder, and the pak store is not part of this number.
    QVERIFY2(finished.first().contains(QStringLiteral("saved removed: 5")), qPrintable(finished.first()));
    QVERIFY(finished.first().contains(QStringLiteral("success: true")));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("senior_panel"), QStringLiteral("click_clear_cache")).size(), 1);
}

// One refused file must not stop the rest: the other entries are still removed, yet the whole
// clearing is reported as failed.
void TestGameMenuMaintenance::failingEntryFailsTheClearing()
{
    writeFile(saved() + QStringLiteral("/Refused/stuck.bin"));
    writeFile(saved() + QStringLiteral("/Other/inner.bin"));
    writeFile(saved() + QStringLiteral("/loose.log"));
    // Refuses only the file inside the folder. The folder then cannot be removed either, because
    // it is not empty.
    RefusingRemovals refusing({QStringLiteral("stuck.bin")});
    GameSettingDialog *dialog = openMorePage();
    QVERIFY(dialog);
    // Set before the click, so that the clearing goes through the refusing calls instead of the
    // plain ones.
    dialog->setFileOperations(&refusing);
    MessageLog log;
    clickClear();

    QStringList left = QDir(saved()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Other and loose.log are gone although Refused could not be cleared.
    QCOMPARE(left, QStringList{QStringLiteral("Refused")});
    const QStringList finished = log.messagesWith(QStringLiteral("[ClearCache] finished"));
    QCOMPARE(finished.size(), 1);
    // stuck.bin and the folder that holds it count as one failure, because the number is about the
    // direct entries of Saved.
    QVERIFY2(finished.first().contains(QStringLiteral("saved failed: 1")), qPrintable(finished.first()));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation failed"));
}

void TestGameMenuMaintenance::clearingRefused_data()
{
    // Only selects how clearingRefused() spoils the situation; the expected toast is the same in
    // each row.
    QTest::addColumn<QString>("why");
    QTest::newRow("no game bound") << "unbound";
    QTest::newRow("game started since") << "running";
    QTest::newRow("client runs from the game folder") << "client";
    QTest::newRow("saved is a link") << "savedLink";
}

void TestGameMenuMaintenance::clearingRefused()
{
    QFETCH(QString, why);
    writeFile(saved() + QStringLiteral("/Other/inner.bin"));
    // Same layout as the game's own Saved folder, so that the link row shows a folder that looks
    // right but lies outside the game.
    writeFile(m_outside->filePath(QStringLiteral("Saved/Other/inner.bin")));
    // The window opens while all is well, which leaves the clear button enabled. The conditions
    // change afterwards, so the refusal has to come from a check made at the click and not from
    // the button's state.
    QVERIFY(openMorePage());
    if (why == QLatin1String("unbound")) {
        // Bound while the window was built, gone by the click.
        m_host->game().setVeldmarkPath(QString());
        m_host->game().setGamePaksDir(QString());
    } else if (why == QLatin1String("running")) {
        m_host->game().setGameRunning(true);
    } else if (why == QLatin1String("client")) {
        // The fake's running flag stays untouched here, so the refusal must come from noticing the
        // client itself.
        QVERIFY(m_host->startClient(QStringLiteral("Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping")));
    } else {
        // The real folder has to go first, because QFile::link does not replace an existing entry.
        QVERIFY(QDir(saved()).removeRecursively());
        QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("Saved")), saved()));
    }
    clickClear();

    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation failed"));
    // In the link row this is the file a clearing would have hit by following the link; in the
    // other rows it is merely unaffected.
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("Saved/Other/inner.bin"))));
    // In the link row saved() leads to the outside folder, so the line above has already covered
    // that file.
    if (why != QLatin1String("savedLink"))
        QVERIFY(QFileInfo::exists(saved() + QStringLiteral("/Other/inner.bin")));
}

// The pak store itself may be a link to a folder elsewhere. The clearing removes the link and
// leaves the store it points to.
void TestGameMenuMaintenance::pakStoreLinkGoesAsALink()
{
    writeFile(m_outside->filePath(QStringLiteral("store/pak0.pak")));
    // Only the parent folder is made: the name Paks has to stay free for the link.
    QDir().mkpath(m_host->root() + QStringLiteral("/SDKGamedata"));
    QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("store")), m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QVERIFY(openMorePage());
    clickClear();

    // exists() follows links and is false for a dangling one too, so it cannot prove alone that
    // the link has gone. isSymLink() looks at the entry itself.
    QVERIFY(!QFileInfo(m_host->root() + QStringLiteral("/SDKGamedata/Paks")).isSymLink());
    QVERIFY(!QFileInfo::exists(m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("store/pak0.pak"))));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
}

void TestGameMenuMaintenance::missingPakStoreIsASuccess()
{
    // A file that bears a kept name is not a kept folder.
    writeFile(saved() + QStringLiteral("/Paks"));
    // No SDKGamedata/Paks was created, and having nothing to remove there must not turn the result
    // into a failure.
    QVERIFY(openMorePage());
    clickClear();
    QVERIFY(!QFileInfo::exists(saved() + QStringLiteral("/Paks")));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
}

void TestGameMenuMaintenance::relocation()
{
    auto menu = std::make_shared<RecordingMenu>();
    // Replaces the real dialogs before the settings window opens, so the click lands in the
    // recorder and no locate window appears.
    GameMenuDialogs::install(menu);
    // The relocate button is on the first page, so no row needs to be selected.
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_relocateGameDirBtn")->click();

    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("click_find_game")).size(), 1);
    const QList<RecordingLocateGameOpener::Opening> openings = menu->opener.openings();
    QCOMPARE(openings.size(), 1);
    QCOMPARE(openings.first().name, QStringLiteral("onRelocateGame"));
    QCOMPARE(openings.first().source, QStringLiteral("2"));
    // The cast gives both sides the same type, which QCOMPARE requires. The settings window has to
    // be the parent of what is opened.
    QCOMPARE(openings.first().parent.data(), static_cast<QWidget *>(dialog));

    const QString moved = m_outside->filePath(QStringLiteral("moved"));
    QDir().mkpath(moved);
    // Path and version are changed after the opening but before the confirmation, as a finished
    // relocation would leave them.
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("2.0.0");
    m_host->game().setState(state);
    m_host->game().setVeldmarkPath(moved);
    // The labels below show the new values only because the confirmation callback reads the game
    // state again.
    QVERIFY(menu->opener.confirm());
    auto *path = dialog->findChild<KiteLabel *>(QStringLiteral("GameSettingDialog_pathLabel"));
    auto *version = dialog->findChild<KiteLabel *>(QStringLiteral("GameSettingDialog_curGameVersionLabel"));
    QCOMPARE(path->GetText(), moved);
    // The version comes from the state set above, not from the one the window was opened with.
    QCOMPARE(version->GetText(), QStringLiteral("Current game version: 2.0.0"));
}

// When the login pre-check says no, nothing happens at all: no locate window and no usage event
// either.
void TestGameMenuMaintenance::relocationRefused()
{
    auto menu = std::make_shared<RecordingMenu>();
    GameMenuDialogs::install(menu);
    m_host->kit().login().setKeyActionAllowed(false);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_relocateGameDirBtn")->click();
    QVERIFY(menu->opener.openings().isEmpty());
    QVERIFY(m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("click_find_game")).isEmpty());
}

void TestGameMenuMaintenance::crashLogs_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("crash folder") << true;
    QTest::newRow("no crash folder") << false;
}

void TestGameMenuMaintenance::crashLogs()
{
    QFETCH(bool, present);
    const QString local = m_outside->filePath(QStringLiteral("local"));
    const QString crashes = local + QStringLiteral("/Veldmark/Saved/Crashes");
    // Without crash logs the local folder still exists, so the missing part is the Crashes folder
    // and not the whole path.
    QDir().mkpath(present ? crashes : local);
    const QByteArray before = qgetenv("LOCALAPPDATA");
    // The crash folder is looked for below LOCALAPPDATA, so pointing the variable at the temporary
    // folder keeps the machine's own logs out of the test.
    qputenv("LOCALAPPDATA", QFile::encodeName(local));
    // A scope guard because the function may leave early, by the return below or by a failed
    // check. Otherwise the changed variable would reach later tests.
    const auto restore = qScopeGuard([before] { qputenv("LOCALAPPDATA", before); });
    // Catches the URLs the window asks to open, so no file manager is started.
    UrlRecorder urls;
    GameSettingDialog *dialog = openMorePage();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_viewDumpBtn")->click();

    // The click is reported whether or not there is a folder to show.
    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("senior_panel"), QStringLiteral("click_crash_log")).size(), 1);
    // The tip is a child of the settings window, hence the search below the dialog and not among
    // the top-level widgets.
    auto *tip = dialog->findChild<KiteSmallInformationDialog *>(QStringLiteral("uninstall_ensure_dlg"));
    if (present) {
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(crashes)});
        QVERIFY(!tip);
        return;
    }
    QVERIFY(urls.urls().isEmpty());
    QVERIFY(tip);
    QVERIFY(tip->GetTextBrowser() && tip->GetTextBrowser()->GetText().contains(QStringLiteral("No crash logs available.")));
    // The signal is emitted directly in place of a click on the button inside the tip.
    emit tip->sButtonYesClicked();
    // The tip is deleted later, not at once; this runs the deferred deletions so that the next
    // check sees the result.
    GameMenuTestHost::deletePosted();
    QVERIFY(!dialog->findChild<KiteSmallInformationDialog *>(QStringLiteral("uninstall_ensure_dlg")));
}

// The gate goes in before the window opens, the services right after it. Returns null if the
// window did not open.
GameSettingDialog *TestGameMenuMaintenance::openForRepair()
{
    m_gate = std::make_shared<RecordingLoginGate>();
    LoginStateSource::install(m_gate);
    GameSettingDialog *dialog = openMorePage();
    if (!dialog)
        return nullptr;
    GameSettingDialog::RepairServices services;
    services.requestSource = m_host->kit().views().requestSourceClient();
    // Stands in for the real repair window: a plain KiteWindow with the requested name and parent,
    // remembered so that repair() can check both and cleanup() can delete it.
    services.createRepairDialog = [this](const QString &name, QWidget *parent) {
        auto *window = new KiteWindow(name, parent);
        window->setObjectName(name);
        m_repairWindows.append(window);
        return window;
    };
    dialog->setRepairServices(services);
    // Drops the calls made while the window was opening, so that exact counts such as dataChecks
    // hold only what the repair click causes.
    m_host->kit().log().clear();
    return dialog;
}

QStringList TestGameMenuMaintenance::requestCalls() const
{
    return m_host->kit().log().callsStartingWith(QStringLiteral("request."));
}

QString TestGameMenuMaintenance::repairTraceId() const
{
    return NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::GameRepair);
}

// The gate may answer after the settings window has been destroyed. The late "continue" must then
// neither open the locate window nor report a click.
void TestGameMenuMaintenance::relocationDialogGoneBeforeTheGate()
{
    auto menu = std::make_shared<RecordingMenu>();
    GameMenuDialogs::install(menu);
    m_gate = std::make_shared<RecordingLoginGate>();
    // With true as the second argument the gate keeps the answer back until release() is called.
    m_gate->setAnswer(RecordingLoginGate::Answer::Continue, true);
    LoginStateSource::install(m_gate);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_relocateGameDirBtn")->click();
    QCOMPARE(m_gate->heldCalls(), 1);
    // Deleted while the gate still holds its callback, which is the situation under test.
    delete dialog;
    m_gate->release();
    QVERIFY(menu->opener.openings().isEmpty());
    QVERIFY(m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("click_find_game")).isEmpty());
}

void TestGameMenuMaintenance::repair_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("answer"); // 0 continue, 1 cancel
    // True if the settings window is deleted while the gate is still open.
    QTest::addColumn<bool>("heldPastTheDialog");
    QTest::addColumn<QStringList>("flags");
    // Names of the game conditions that are switched on for the row.
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("opened"); // "gameupdatedlg", "GameRepaireDialog" or ""
    // 1 in each row where the gate lets the repair go on and the window still exists, even if a
    // running game or an update then stops it; 0 in the others.
    QTest::addColumn<int>("dataChecks");

    const QString running = QStringLiteral("Repairs cannot be carried out while the game is running.");
    const QString updating = QStringLiteral("Repairs cannot be carried out while the game is updating.");
    QTest::newRow("pre-check refuses") << false << 0 << false << QStringList() << QString() << QString() << 0;
    QTest::newRow("gate cancels") << true << 1 << false << QStringList() << QString() << QString() << 0;
    QTest::newRow("cancel after the dialog went") << true << 1 << true << QStringList() << QString() << QString() << 0;
    QTest::newRow("continue after the dialog went") << true << 0 << true << QStringList() << QString() << QString()
                                                    << 0;
    QTest::newRow("game running") << true << 0 << false << QStringList{"gameRunning"} << running << QString() << 1;
    QTest::newRow("updating") << true << 0 << false << QStringList{"updating"} << updating << QString() << 1;
    QTest::newRow("main package outdated") << true << 0 << false << QStringList{"needUpdateMajor"} << QString()
                                           << "gameupdatedlg" << 1;
    QTest::newRow("paks outdated") << true << 0 << false << QStringList{"needUpdatePak"} << QString()
                                   << "gameupdatedlg" << 1;
    QTest::newRow("nothing holds") << true << 0 << false << QStringList() << QString() << "GameRepaireDialog" << 1;
    // Two conditions at once fix their order: a running game is checked first, so the toast
    // appears and no update notice opens.
    QTest::newRow("running wins over outdated paks") << true << 0 << false << QStringList{"gameRunning", "needUpdatePak"}
                                                     << running << QString() << 1;
}

void TestGameMenuMaintenance::repair()
{
    QFETCH(bool, allowed);
    QFETCH(int, answer);
    QFETCH(bool, heldPastTheDialog);
    QFETCH(QStringList, flags);
    QFETCH(QString, toast);
    QFETCH(QString, opened);
    QFETCH(int, dataChecks);
    // A QPointer, because the repair may delete the window; it turns null then, and that is
    // checked below.
    QPointer<GameSettingDialog> dialog = openForRepair();
    QVERIFY(dialog);
    m_gate->setKeyActionAllowed(allowed);
    // Held in each row, so that the waiting state between click and answer can be looked at before
    // release().
    m_gate->setAnswer(answer == 0 ? RecordingLoginGate::Answer::Continue : RecordingLoginGate::Answer::Cancel, true);
    m_host->game().setGameRunning(flags.contains("gameRunning"));
    m_host->game().setUpdating(flags.contains("updating"));
    m_host->game().SetNeedUpdateMajor(flags.contains("needUpdateMajor"));
    m_host->game().SetNeedUpdatePak(flags.contains("needUpdatePak"));
    KiteIconTextButton *repair = button(dialog, "GameSettingDialog_repaireBtn");
    KiteIconTextButton *waiting = button(dialog, "GameSettingDialog_repaireWaitingBtn");
    QVERIFY(repair && waiting && repair->isEnabled());
    repair->click();
    const QString operation = repairTraceId();
    // The trace id starts with the click, but only if the pre-check allows the action: allowed
    // gives an id, refused leaves it empty.
    QCOMPARE(operation.isEmpty(), !allowed);
    if (allowed) {
        QCOMPARE(m_gate->gateCalls().size(), 1);
        QCOMPARE(m_gate->gateCalls().first().action, QStringLiteral("repair_game"));
        // The gate has to carry the id of this very repair, so that both can be matched in the
        // trace log.
        QCOMPARE(m_gate->gateCalls().first().traceId, operation);
        // While the gate is open, a disabled button takes the place of the repair button, so a
        // second click cannot start another repair.
        QVERIFY(waiting->isVisible() && !waiting->isEnabled() && !repair->isVisible());
    } else {
        QVERIFY(m_gate->gateCalls().isEmpty());
    }
    if (heldPastTheDialog) {
        delete dialog.data();
        GameMenuTestHost::deletePosted();
    }
    // In the row refused by the pre-check nothing is held, and the release changes nothing there.
    m_gate->release();
    GameMenuTestHost::deletePosted();

    QCOMPARE(requestCalls().count(QStringLiteral("request.checkTotalGameResourceData()")), dataChecks);
    QCOMPARE(GameMenuTestHost::toastText(), toast);
    const QList<RecordingEventSink::Event> clicks =
        m_host->events(QStringLiteral("settings"), QStringLiteral("senior_panel"), QStringLiteral("click_repair"));
    const QList<RecordingEventSink::Event> notices =
        m_host->events(QStringLiteral("settings"), QStringLiteral("update_panel"), QStringLiteral("explore"));
    QCOMPARE(notices.size(), opened == "gameupdatedlg" ? 1 : 0);
    // The repair click is reported only once a next window opens, so rows that end in a toast, a
    // refusal or a cancel report none.
    QCOMPARE(clicks.size(), opened.isEmpty() ? 0 : 1);
    if (!clicks.isEmpty())
        QCOMPARE(clicks.first().params.value("panel_explore").toString(),
                 QString::fromLatin1(opened == "gameupdatedlg" ? "1" : "2"));
    // A repair that leads to no window must leave no trace id behind, or the next one would seem
    // to belong to it.
    if (opened.isEmpty()) {
        QVERIFY(repairTraceId().isEmpty());
        QVERIFY(m_repairWindows.isEmpty());
        // After the window's deletion the two button pointers are invalid, so they may be looked
        // at only if it still exists.
        if (!heldPastTheDialog) {
            QVERIFY(dialog);
            QVERIFY(!waiting->isVisible() && repair->isVisible() && repair->isEnabled());
        }
        return;
    }
    // The settings window made way for the next one, which belongs to the main window.
    QVERIFY(!dialog);
    // The next window carries the same operation on, so its id must not have been closed or
    // replaced.
    QCOMPARE(repairTraceId(), operation);
    // The notice is looked up among the visible top-level widgets; the repair window comes from
    // the list filled by the factory in openForRepair().
    QWidget *next = opened == "gameupdatedlg" ? ModalFinder::topLevel(opened)
                                              : (m_repairWindows.isEmpty() ? nullptr : m_repairWindows.first().data());
    QVERIFY(next);
    QCOMPARE(next->objectName(), opened);
    // If the settings window were the parent, the next window would be destroyed together with it.
    QCOMPARE(next->parentWidget(), static_cast<QWidget *>(m_host->window()));
}

void TestGameMenuMaintenance::repairButtonsFollowTheVersion()
{
    QPointer<GameSettingDialog> dialog = openForRepair();
    QVERIFY(dialog);
    // Cancel, and held, so that the game state can change between the click and the answer.
    m_gate->setAnswer(RecordingLoginGate::Answer::Cancel, true);
    KiteIconTextButton *repair = button(dialog, "GameSettingDialog_repaireBtn");
    KiteIconTextButton *waiting = button(dialog, "GameSettingDialog_repaireWaitingBtn");
    repair->click();
    // The version went while the gate was open (an uninstall elsewhere): no repair to offer.
    m_host->game().setState({});
    m_gate->release();
    // After a cancel the repair button comes back, but whether it is enabled is worked out from
    // the present state: without a version it stays off.
    QVERIFY(!waiting->isVisible());
    QVERIFY(repair->isVisible());
    QVERIFY(!repair->isEnabled());
    QVERIFY(repairTraceId().isEmpty());
}

void TestGameMenuMaintenance::repairUpdateFirst_data()
{
    // The state the game is in, the state noted before the device check, and the one event that
    // confirming the notice sends.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("event");
    QTest::newRow("continuable download") << int(GameDownloadContinue) << int(GameDownloadContinue)
                                          << int(UserClickedContinue);
    // Here the noted state differs from the current one: an installed game that needs an update
    // goes on as UpdateGame, not as StartGame.
    QTest::newRow("installed game") << int(StartGame) << int(UpdateGame) << int(UserClickedUpdate);
}

void TestGameMenuMaintenance::repairUpdateFirst()
{
    QFETCH(int, state);
    QFETCH(int, before);
    QFETCH(int, event);
    QPointer<GameSettingDialog> dialog = openForRepair();
    QVERIFY(dialog);
    m_host->game().SetNeedUpdatePak(true);
    m_host->game().setGameResourceState(state);
    // Comes after the setters, so that the single event expected below can only come from the
    // notice.
    m_host->game().clearEvents();
    // No answer was set for the gate, and its default lets the repair go on at once, without a
    // release().
    button(dialog, "GameSettingDialog_repaireBtn")->click();
    // Read now because confirming the notice ends the operation and empties the id; the device
    // check below is compared with this copy.
    const QString operation = repairTraceId();
    GameMenuTestHost::deletePosted();
    QVERIFY(!dialog);
    auto *notice = qobject_cast<KiteSmallInformationDialog *>(ModalFinder::topLevel(QStringLiteral("gameupdatedlg")));
    QVERIFY(notice);
    QVERIFY(notice->GetTextBrowser()->GetText().contains(QStringLiteral("Update to the latest version")));
    // The notice offers only the update, with no second button to decline;
    // repairUpdateFirstClosed() covers leaving it by the close button.
    QVERIFY(!notice->GetDefaultButtonNo()->isVisible());
    emit notice->sButtonYesClicked();
    GameMenuTestHost::deletePosted();

    QVERIFY(!ModalFinder::topLevel(QStringLiteral("gameupdatedlg")));
    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("update_panel"), QStringLiteral("click_update")).size(), 1);
    QCOMPARE(m_host->game().statebeforeDeviceChecking(), GameResourceState(before));
    QCOMPARE(m_host->game().events(), QList<int>{event});
    // The device check must be the last request and carry the id the repair began with, although
    // that id has been closed by now.
    QCOMPARE(requestCalls().last(), QStringLiteral("request.checkDeviceValid(true,0,%1)").arg(operation));
    QVERIFY(repairTraceId().isEmpty());
}

// Closing the notice gives up the whole thing: the close is reported, but no event, no device
// check and no open trace id may follow.
void TestGameMenuMaintenance::repairUpdateFirstClosed()
{
    QPointer<GameSettingDialog> dialog = openForRepair();
    QVERIFY(dialog);
    m_host->game().SetNeedUpdateMajor(true);
    m_host->game().clearEvents();
    button(dialog, "GameSettingDialog_repaireBtn")->click();
    GameMenuTestHost::deletePosted();
    auto *notice = qobject_cast<KiteSmallInformationDialog *>(ModalFinder::topLevel(QStringLiteral("gameupdatedlg")));
    QVERIFY(notice);
    emit notice->sCloseButtonClicked();
    GameMenuTestHost::deletePosted();
    QVERIFY(!ModalFinder::topLevel(QStringLiteral("gameupdatedlg")));
    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("update_panel"), QStringLiteral("click_x")).size(), 1);
    QVERIFY(m_host->game().events().isEmpty());
    QVERIFY(requestCalls().filter(QStringLiteral("checkDeviceValid")).isEmpty());
    QVERIFY(repairTraceId().isEmpty());
}

QTEST_MAIN(TestGameMenuMaintenance)
#include "tst_gamemenu_maintenance.moc"
