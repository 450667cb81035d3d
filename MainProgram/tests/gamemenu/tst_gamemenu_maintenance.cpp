// The game settings window's maintenance actions on generated installs, offscreen over a real
// main window: cache clearing (what stays, what goes, links, a failing removal, a running
// game), relocation through the locate opener, and the crash-log folder or its tip.
#include "Game/View/gamemenu/gamemenudialogs.h"

#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"

#include "GameMenuTestHost.h"
#include "MessageLog.h"
#include "RecordingLocateGameOpener.h"
#include "UrlRecorder.h"

#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace kite_components;

namespace {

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
    explicit RefusingRemovals(const QStringList &names) : m_names(names) {}
    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        if (m_names.contains(QString::fromUtf8(name))) {
            errno = EACCES;
            return -1;
        }
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }

private:
    QStringList m_names;
};

// Records the locate openings in place of the game menu's dialogs.
class RecordingMenu : public GameMenuDialogs
{
public:
    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override
    {
        opener.openLocateGame(name, parent, source, std::move(onConfirmed));
    }
    RecordingLocateGameOpener opener;
};

KiteIconTextButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<KiteIconTextButton *>(QString::fromLatin1(name));
}

} // namespace

class TestGameMenuMaintenance : public QObject
{
    Q_OBJECT

private slots:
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

private:
    GameSettingDialog *openMorePage();
    void clickClear();
    QString saved() const { return m_host->root() + QStringLiteral("/Veldmark/Saved"); }

    std::unique_ptr<GameMenuTestHost> m_host;
    std::unique_ptr<QTemporaryDir> m_outside;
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
    m_host->bindGame();
}

void TestGameMenuMaintenance::cleanup()
{
    GameMenuDialogs::install(nullptr);
    m_host.reset();
    m_outside.reset();
}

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
    QVERIFY(clear && clear->isEnabled());
    clear->click();
}

void TestGameMenuMaintenance::clearsTheCache()
{
    for (const char *kept : {"Env", "Version", "PersistentDownloadDir", "Paks"})
        writeFile(saved() + QLatin1Char('/') + QLatin1String(kept) + QStringLiteral("/keep.bin"));
    writeFile(saved() + QStringLiteral("/paks/inner.bin"));
    writeFile(saved() + QStringLiteral("/Other/deep/inner.bin"));
    writeFile(saved() + QStringLiteral("/.dotted/inner.bin"));
    writeFile(saved() + QStringLiteral("/loose.log"));
    writeFile(m_outside->filePath(QStringLiteral("target/precious.bin")));
    QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("target")), saved() + QStringLiteral("/outside.link")));
    writeFile(m_host->root() + QStringLiteral("/SDKGamedata/Paks/pak0.pak"));

    QVERIFY(openMorePage());
    MessageLog log;
    clickClear();

    QStringList left = QDir(saved()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, QStringList({"Env", "Paks", "PersistentDownloadDir", "Version"}));
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("target/precious.bin"))));
    QVERIFY(!QFileInfo::exists(m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QCOMPARE(m_host->game().clearDownloadingDataCalls(), 1);
    const QStringList finished = log.messagesWith(QStringLiteral("[ClearCache] finished"));
    QCOMPARE(finished.size(), 1);
    QVERIFY2(finished.first().contains(QStringLiteral("saved skipped: 4")), qPrintable(finished.first()));
    QVERIFY2(finished.first().contains(QStringLiteral("saved removed: 5")), qPrintable(finished.first()));
    QVERIFY(finished.first().contains(QStringLiteral("success: true")));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("senior_panel"), QStringLiteral("click_clear_cache")).size(), 1);
}

void TestGameMenuMaintenance::failingEntryFailsTheClearing()
{
    writeFile(saved() + QStringLiteral("/Refused/stuck.bin"));
    writeFile(saved() + QStringLiteral("/Other/inner.bin"));
    writeFile(saved() + QStringLiteral("/loose.log"));
    RefusingRemovals refusing({QStringLiteral("stuck.bin")});
    GameSettingDialog *dialog = openMorePage();
    QVERIFY(dialog);
    dialog->setFileOperations(&refusing);
    MessageLog log;
    clickClear();

    QStringList left = QDir(saved()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList{QStringLiteral("Refused")});
    const QStringList finished = log.messagesWith(QStringLiteral("[ClearCache] finished"));
    QCOMPARE(finished.size(), 1);
    QVERIFY2(finished.first().contains(QStringLiteral("saved failed: 1")), qPrintable(finished.first()));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation failed"));
}

void TestGameMenuMaintenance::clearingRefused_data()
{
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
    writeFile(m_outside->filePath(QStringLiteral("Saved/Other/inner.bin")));
    QVERIFY(openMorePage());
    if (why == QLatin1String("unbound")) {
        // Bound while the window was built, gone by the click.
        m_host->game().setVeldmarkPath(QString());
        m_host->game().setGamePaksDir(QString());
    } else if (why == QLatin1String("running")) {
        m_host->game().setGameRunning(true);
    } else if (why == QLatin1String("client")) {
        QVERIFY(m_host->startClient(QStringLiteral("Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping")));
    } else {
        QVERIFY(QDir(saved()).removeRecursively());
        QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("Saved")), saved()));
    }
    clickClear();

    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation failed"));
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("Saved/Other/inner.bin"))));
    if (why != QLatin1String("savedLink"))
        QVERIFY(QFileInfo::exists(saved() + QStringLiteral("/Other/inner.bin")));
}

void TestGameMenuMaintenance::pakStoreLinkGoesAsALink()
{
    writeFile(m_outside->filePath(QStringLiteral("store/pak0.pak")));
    QDir().mkpath(m_host->root() + QStringLiteral("/SDKGamedata"));
    QVERIFY(QFile::link(m_outside->filePath(QStringLiteral("store")), m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QVERIFY(openMorePage());
    clickClear();

    QVERIFY(!QFileInfo(m_host->root() + QStringLiteral("/SDKGamedata/Paks")).isSymLink());
    QVERIFY(!QFileInfo::exists(m_host->root() + QStringLiteral("/SDKGamedata/Paks")));
    QVERIFY(QFileInfo::exists(m_outside->filePath(QStringLiteral("store/pak0.pak"))));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
}

void TestGameMenuMaintenance::missingPakStoreIsASuccess()
{
    // A file that bears a kept name is not a kept folder.
    writeFile(saved() + QStringLiteral("/Paks"));
    QVERIFY(openMorePage());
    clickClear();
    QVERIFY(!QFileInfo::exists(saved() + QStringLiteral("/Paks")));
    QCOMPARE(GameMenuTestHost::toastText(), QStringLiteral("Operation Successful"));
}

void TestGameMenuMaintenance::relocation()
{
    auto menu = std::make_shared<RecordingMenu>();
    GameMenuDialogs::install(menu);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_relocateGameDirBtn")->click();

    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("click_find_game")).size(), 1);
    const QList<RecordingLocateGameOpener::Opening> openings = menu->opener.openings();
    QCOMPARE(openings.size(), 1);
    QCOMPARE(openings.first().name, QStringLiteral("onRelocateGame"));
    QCOMPARE(openings.first().source, QStringLiteral("2"));
    QCOMPARE(openings.first().parent.data(), static_cast<QWidget *>(dialog));

    const QString moved = m_outside->filePath(QStringLiteral("moved"));
    QDir().mkpath(moved);
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("2.0.0");
    m_host->game().setState(state);
    m_host->game().setVeldmarkPath(moved);
    QVERIFY(menu->opener.confirm());
    auto *path = dialog->findChild<KiteLabel *>(QStringLiteral("GameSettingDialog_pathLabel"));
    auto *version = dialog->findChild<KiteLabel *>(QStringLiteral("GameSettingDialog_curGameVersionLabel"));
    QCOMPARE(path->GetText(), moved);
    QCOMPARE(version->GetText(), QStringLiteral("Current game version: 2.0.0"));
}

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
    QDir().mkpath(present ? crashes : local);
    const QByteArray before = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", QFile::encodeName(local));
    const auto restore = qScopeGuard([before] { qputenv("LOCALAPPDATA", before); });
    UrlRecorder urls;
    GameSettingDialog *dialog = openMorePage();
    QVERIFY(dialog);
    button(dialog, "GameSettingDialog_viewDumpBtn")->click();

    QCOMPARE(m_host->events(QStringLiteral("settings"), QStringLiteral("senior_panel"), QStringLiteral("click_crash_log")).size(), 1);
    auto *tip = dialog->findChild<KiteSmallInformationDialog *>(QStringLiteral("uninstall_ensure_dlg"));
    if (present) {
        QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(crashes)});
        QVERIFY(!tip);
        return;
    }
    QVERIFY(urls.urls().isEmpty());
    QVERIFY(tip);
    QVERIFY(tip->GetTextBrowser() && tip->GetTextBrowser()->GetText().contains(QStringLiteral("No crash logs available.")));
    emit tip->sButtonYesClicked();
    GameMenuTestHost::deletePosted();
    QVERIFY(!dialog->findChild<KiteSmallInformationDialog *>(QStringLiteral("uninstall_ensure_dlg")));
}

QTEST_MAIN(TestGameMenuMaintenance)
#include "tst_gamemenu_maintenance.moc"
