// The game settings window over a real main window, offscreen, opened the way the game panel
// opens it: the enabled states of its buttons, the lazy "More" page and the usage events, the
// folder size, the shown facts and the open-folder button.
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "KiteButton.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteStyleManager.h"
#include "Setting/NxSDKSetting.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include "GameMenuTestHost.h"
#include "MessageLog.h"
#include "UrlRecorder.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace kite_components;

namespace {

// Writes exactly the given number of bytes, because the size tests depend on the sum. As in any
// helper, a failed check returns only from here and the caller runs on.
void writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // write() may store less than asked without failing outright, so the count is compared and not
    // just tested for an error.
    QCOMPARE(file.write(QByteArray(bytes, 'x')), bytes);
}

template<typename T>
T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}

// A missing label gives "<missing>" and not an empty string, because some tests expect an empty
// text and would otherwise pass without the label.
QString labelText(QWidget *dialog, const char *name)
{
    KiteLabel *label = child<KiteLabel>(dialog, name);
    return label ? label->GetText() : QStringLiteral("<missing>");
}

// The style manager, the translations and the settings each keep their own language, so all three
// are set together. Call it before the window is built.
void useLanguage(const QString &code)
{
    KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
    NxSDKSetting::instance()->setLanguage(code);
}

} // namespace

class TestGameSettingDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void enabledStates_data();
    void enabledStates();
    void lazyPagesAndEvents();
    void titleClose_data();
    void titleClose();
    void folderSize_data();
    void folderSize();
    void slowFolderCount_data();
    void slowFolderCount();
    void labels();
    void unbound();
    void openFolder();
    void openMissingFolder();
    void textsFitTheirColumns_data();
    void textsFitTheirColumns();

private:
    // Counts "settings" events of one category and subcategory. The cast is there because size()
    // is not an int in Qt 6 and QCOMPARE wants equal types on both sides.
    int countOf(const QString &category, const QString &subCategory) const
    {
        return int(m_host->events(QStringLiteral("settings"), category, subCategory).size());
    }

    std::unique_ptr<GameMenuTestHost> m_host;
};

void TestGameSettingDialog::initTestCase()
{
    GameMenuTestHost::prepareProcess();
}

// Does not bind a game: unbound() relies on that, and tests that need a game call bindGame()
// themselves.
void TestGameSettingDialog::init()
{
    m_host = std::make_unique<GameMenuTestHost>();
    QVERIFY(m_host->ready());
}

void TestGameSettingDialog::cleanup()
{
    m_host.reset();
}

// Read column by column, the table shows the rules. Open folder follows the bound path alone, and
// repair follows the installed version alone. Relocate needs neither, but is off while the game
// runs, updates, is detected or is under maintenance. Uninstall and clear cache depend on several
// conditions.
void TestGameSettingDialog::enabledStates_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<bool>("uninstalling");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("installed");
    // Expected: uninstall, relocate, open folder, clear cache, repair.
    QTest::addColumn<QList<bool>>("enabled");

    QTest::newRow("idle") << false << false << false << int(GetGame) << true << true
                          << QList<bool>{true, true, true, true, true};
    QTest::newRow("game running keeps repair") << true << false << false << int(GetGame) << true << true
                                               << QList<bool>{false, false, true, false, true};
    QTest::newRow("updating") << false << true << false << int(GetGame) << true << true
                              << QList<bool>{false, false, true, false, true};
    // An uninstall in progress blocks a second uninstall and the cache clearing, but not
    // relocation.
    QTest::newRow("uninstall keeps relocate") << false << false << true << int(GetGame) << true << true
                                              << QList<bool>{false, true, true, false, true};
    // Detecting and maintaining switch off relocation only.
    QTest::newRow("detecting") << false << false << false << int(Detecting) << true << true
                               << QList<bool>{true, false, true, true, true};
    QTest::newRow("maintaining") << false << false << false << int(Maintaining) << true << true
                                 << QList<bool>{true, false, true, true, true};
    QTest::newRow("no version") << false << false << false << int(GetGame) << true << false
                                << QList<bool>{true, true, true, false, false};
    // With a version but no path, repair stays on while the actions that need the folder are off.
    QTest::newRow("no path") << false << false << false << int(GetGame) << false << true
                             << QList<bool>{false, true, false, false, true};
    QTest::newRow("nothing bound") << false << false << false << int(GetGame) << false << false
                                   << QList<bool>{false, true, false, false, false};
}

void TestGameSettingDialog::enabledStates()
{
    QFETCH(bool, running);
    QFETCH(bool, updating);
    QFETCH(bool, uninstalling);
    QFETCH(int, state);
    QFETCH(bool, bound);
    QFETCH(bool, installed);
    QFETCH(QList<bool>, enabled);

    // An empty version stands for a game that is bound to a folder but not installed.
    m_host->bindGame(installed ? QStringLiteral("1.2.0") : QString());
    if (!bound)
        m_host->game().setVeldmarkPath(QString());
    // All conditions are set before the window opens, so the test covers the states the buttons
    // get while it is built.
    m_host->game().setGameRunning(running);
    m_host->game().setUpdating(updating);
    m_host->game().setUinstalling(uninstalling);
    m_host->game().setGameResourceState(state);

    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // The clear and repair buttons belong to the second page, which does not exist until its row
    // has been selected.
    child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget")->setCurrentRow(1);
    // The order must match the "enabled" column: uninstall, relocate, open folder, clear cache,
    // repair. The element type is QWidget because the open-folder button is of another class than
    // the rest.
    const QList<QWidget *> buttons{
        child<KiteIconTextButton>(dialog, "GameSettingDialog_uninstallGameBtn"),
        child<KiteIconTextButton>(dialog, "GameSettingDialog_relocateGameDirBtn"),
        child<KiteIconButton>(dialog, "GameSettingDialog_openGameDirBtn"),
        child<KiteIconTextButton>(dialog, "GameSettingDialog_clearCacheBtn"),
        child<KiteIconTextButton>(dialog, "GameSettingDialog_repaireBtn"),
    };
    QList<bool> seen;
    for (QWidget *button : buttons) {
        QVERIFY(button);
        seen << button->isEnabled();
    }
    // Comparing whole lists shows at which position the first difference lies, and the position
    // names the button.
    QCOMPARE(seen, enabled);
    // isHidden() asks whether the button itself was hidden, whereas isVisible() would also be
    // false if merely a parent were not showing.
    auto *waiting = child<KiteIconTextButton>(dialog, "GameSettingDialog_repaireWaitingBtn");
    QVERIFY(waiting && waiting->isHidden() && !waiting->isEnabled());
}

void TestGameSettingDialog::lazyPagesAndEvents()
{
    m_host->bindGame();
    // The only file the test adds to the game folder: 2048 bytes divided by 1024 give the "2.00KB"
    // expected in the event.
    writeFile(QDir(m_host->root()).filePath(QStringLiteral("data.bin")), 2048);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);

    // The explore event carries the folder's size, so it leaves when the count has arrived.
    QTRY_COMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("explore")), 1);
    const QList<RecordingEventSink::Event> opened =
        m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("explore"));
    QCOMPARE(opened.size(), 1);
    const QHash<QString, QVariant> &params = opened.first().params;
    QCOMPARE(params.value(QStringLiteral("game_version")).toString(), QStringLiteral("1.2.0"));
    QCOMPARE(params.value(QStringLiteral("update_version")).toString(), QStringLiteral("1.3.0"));
    QCOMPARE(params.value(QStringLiteral("size")).toString(), QStringLiteral("2.00KB"));
    QCOMPARE(params.value(QStringLiteral("install_date")).toString(), QStringLiteral("2026-03-01"));
    QCOMPARE(params.value(QStringLiteral("last_play_date")).toString(), QStringLiteral("2026-12-01"));
    // The second page is neither reported nor built until it is selected; the missing scroll area
    // proves the latter.
    QCOMPARE(countOf(QStringLiteral("senior_panel"), QStringLiteral("explore")), 0);
    QVERIFY(!child<KiteScrollArea>(dialog, "GameSettingDialog_superSettingScrollArea"));

    // The state changes while the window is open. Switching pages must not pick it up, which the
    // version label at the end confirms.
    FakeGameStateSource::State changed;
    changed.curGamePackageVersion = QStringLiteral("9.9.9");
    m_host->game().setState(changed);
    auto *menu = child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget");
    // The window starts on row 0. Going 1, 0, 1 adds two views of the second page and one of the
    // first, so with the opening both stand at 2.
    for (int row : {1, 0, 1})
        menu->setCurrentRow(row);

    // Two visits but one scroll area: the page is kept after its first use and not built again.
    QCOMPARE(dialog->findChildren<KiteScrollArea *>(QStringLiteral("GameSettingDialog_superSettingScrollArea")).size(), 1);
    QCOMPARE(countOf(QStringLiteral("senior_panel"), QStringLiteral("explore")), 2);
    QCOMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("explore")), 2);
    QCOMPARE(labelText(dialog, "GameSettingDialog_curGameVersionLabel"), QStringLiteral("Current game version: 1.2.0"));
}

// The close event names the page that was showing, so both rows are tried.
void TestGameSettingDialog::titleClose_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("category");
    QTest::newRow("base info") << 0 << QStringLiteral("basic_info_panel");
    QTest::newRow("more") << 1 << QStringLiteral("senior_panel");
}

void TestGameSettingDialog::titleClose()
{
    QFETCH(int, row);
    QFETCH(QString, category);
    m_host->bindGame();
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget")->setCurrentRow(row);
    // Drops the events of opening and of choosing the row, so that only those of the close remain.
    m_host->sink().clear();

    auto *close = child<KiteIconButton>(dialog, "KiteWindow_closebtn");
    QVERIFY(close);
    close->click();
    // The window is deleted later, not within the click; without this dialog() would still find
    // it.
    GameMenuTestHost::deletePosted();

    QVERIFY(!m_host->dialog());
    QList<RecordingEventSink::Event> events = m_host->sink().events();
    // Other events may be recorded during the close; only those named "settings" are counted.
    events.removeIf([](const RecordingEventSink::Event &event) { return event.name != QLatin1String("settings"); });
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().params.value(QStringLiteral("category")).toString(), category);
    QCOMPARE(events.first().params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click_x"));
}

void TestGameSettingDialog::folderSize_data()
{
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("shown");
    // The two sides of the unit change: 1023 is still shown in bytes without decimals, while 1024
    // becomes 1.00KB.
    QTest::newRow("1023 bytes") << qint64(0) << false << QStringLiteral("Size: 1023B");
    QTest::newRow("1024 bytes") << qint64(1) << false << QStringLiteral("Size: 1.00KB");
    QTest::newRow("no folder") << qint64(0) << true << QStringLiteral("Size: 0B");
}

void TestGameSettingDialog::folderSize()
{
    QFETCH(qint64, extra);
    QFETCH(bool, missing);
    QFETCH(QString, shown);

    // 1023 bytes of files: a dot file at the top and a file two folders down; the links to a
    // large file and to a folder of files outside count nothing.
    const QString game = QDir(m_host->root()).filePath(QStringLiteral("game"));
    const QString outside = QDir(m_host->root()).filePath(QStringLiteral("outside"));
    // 23 bytes here and 1000 in deep.bin make 1023. With the extra byte of the second row the sum
    // is 1024.
    writeFile(game + QStringLiteral("/.hidden"), 23);
    writeFile(game + QStringLiteral("/one/two/deep.bin"), 1000);
    // One mebibyte; if the link to it were followed, the sum would be off by far more than
    // rounding could hide.
    writeFile(outside + QStringLiteral("/large.bin"), 1 << 20);
    writeFile(outside + QStringLiteral("/folder/inner.bin"), 4096);
    QVERIFY(QFile::link(outside + QStringLiteral("/large.bin"), game + QStringLiteral("/large.link")));
    QVERIFY(QFile::link(outside + QStringLiteral("/folder"), game + QStringLiteral("/one/folder.link")));
    if (extra)
        writeFile(game + QStringLiteral("/one/extra.bin"), extra);
    const QString bound = missing ? QDir(m_host->root()).filePath(QStringLiteral("gone")) : game;

    // The counting function is tried directly first, so that a wrong sum can be told from a wrong
    // display. A folder that does not exist counts as 0.
    QCOMPARE(GameSettingDialog::directorySize(bound), missing ? 0 : 1023 + extra);
    m_host->bindGame();
    // bindGame() binds the host's root, which also contains the outside folder, so the path is
    // narrowed to the game folder.
    m_host->game().setVeldmarkPath(bound);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // Retried because the count ends on another thread and the label is filled in later.
    QTRY_COMPARE(labelText(dialog, "GameSettingDialog_sizeLabel"), shown);
    QTRY_COMPARE(m_host->game().gameSizes().size(), 1);
    // Opening explores once; choosing the first row again explores once more.
    auto *menu = child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget");
    menu->setCurrentRow(1);
    menu->setCurrentRow(0);
    // Takes what follows the first space, so "Size: 1023B" becomes "1023B", the form in which the
    // game receives it.
    const QString size = shown.mid(shown.indexOf(QLatin1Char(' ')) + 1);
    // Going to row 1 passes on no size; only the opening and the return to row 0 do, which makes
    // two equal entries.
    QCOMPARE(m_host->game().gameSizes(), QStringList({size, size}));
}

void TestGameSettingDialog::slowFolderCount_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("count arrives while open") << false;
    QTest::newRow("closed before the count ends") << true;
}

// A count held back until the test lets it go: the window is up while its folder is still being
// counted, and the size follows; a window closed meanwhile takes no notice of the late result.
void TestGameSettingDialog::slowFolderCount()
{
    QFETCH(bool, closeFirst);
    m_host->bindGame();
    // Shared pointers, because the counter runs on a pool thread and may still hold them when this
    // function has returned.
    auto gate = std::make_shared<QSemaphore>();
    auto countedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    // The counter is set for the class and not for one window, so it has to be in place before the
    // window opens and be put back afterwards.
    GameSettingDialog::setFolderSizeCounter([gate, countedOn](const QString &) {
        countedOn->store(QThread::currentThread());
        // Blocks the worker until the test releases the semaphore, which keeps the count
        // unfinished for as long as needed.
        gate->acquire();
        return qint64(4096);
    });
    // The order matters. The permits come first, or waitForDone() would wait for ever on a blocked
    // counter after a failed check. The counter is reset last, when no worker uses it any more.
    const auto restore = qScopeGuard([gate] {
        gate->release(8);
        QThreadPool::globalInstance()->waitForDone();
        GameSettingDialog::setFolderSizeCounter(nullptr);
    });

    QPointer<GameSettingDialog> dialog = m_host->open({}, false);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The label without a value means "still counting"; a missing folder would show 0B instead.
    QCOMPARE(labelText(dialog, "GameSettingDialog_sizeLabel"), QStringLiteral("Size: "));
    // Neither the event nor the game may get a size before there is one.
    QCOMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("explore")), 0);
    QVERIFY(m_host->game().gameSizes().isEmpty());
    // Waits until the worker is really inside the counter. Otherwise the window might be closed
    // before the count had begun, and the late result would not be tested.
    QTRY_VERIFY(countedOn->load());
    // Counting on the window's own thread would freeze it for a large folder.
    QVERIFY(countedOn->load() != QThread::currentThread());

    if (closeFirst) {
        // Closes by the title button and runs the deferred deletion, so the count outlives the
        // window.
        child<KiteIconButton>(dialog, "KiteWindow_closebtn")->click();
        GameMenuTestHost::deletePosted();
        QVERIFY(!dialog);
        m_host->sink().clear();
    }
    // One permit is enough, as one count is waiting.
    gate->release();
    // Makes sure that the worker has finished, not that its result has arrived: that still needs
    // the event loop of this thread.
    QThreadPool::globalInstance()->waitForDone();
    if (closeFirst) {
        // Whatever the finished count posted has been delivered (or dropped) by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("explore")), 0);
        QVERIFY(m_host->game().gameSizes().isEmpty());
        return;
    }
    // QTRY_COMPARE runs the event loop while it waits, which lets the result come in; 4096 bytes
    // are 4.00KB.
    QTRY_COMPARE(labelText(dialog, "GameSettingDialog_sizeLabel"), QStringLiteral("Size: 4.00KB"));
    QTRY_COMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("explore")), 1);
    const QList<RecordingEventSink::Event> opened =
        m_host->events(QStringLiteral("settings"), QStringLiteral("basic_info_panel"), QStringLiteral("explore"));
    QCOMPARE(opened.first().params.value(QStringLiteral("size")).toString(), QStringLiteral("4.00KB"));
    // The size is handed to the game exactly once.
    QCOMPARE(m_host->game().gameSizes(), QStringList{QStringLiteral("4.00KB")});
}

void TestGameSettingDialog::labels()
{
    m_host->bindGame();
    // Replaces the state that bindGame() set and leaves the update version empty.
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("1.2.0");
    state.gameInstallTime = QStringLiteral("2026-03-01");
    state.gameStartTime = QStringLiteral("2026-12-01");
    m_host->game().setState(state);
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // With no update version known, the caption stays and nothing follows it; the current version
    // is not used instead.
    QCOMPARE(labelText(dialog, "GameSettingDialog_latestGameVersionLabel"), QStringLiteral("Latest game version: "));
    QCOMPARE(labelText(dialog, "GameSettingDialog_curGameVersionLabel"), QStringLiteral("Current game version: 1.2.0"));
    QCOMPARE(labelText(dialog, "GameSettingDialog_installTimeLabel"), QStringLiteral("Installation Time: 2026-03-01"));
    QCOMPARE(labelText(dialog, "GameSettingDialog_lastPlayTimeLabel"), QStringLiteral("Last Time Played: 2026-12-01"));
    QCOMPARE(labelText(dialog, "GameSettingDialog_pathLabel"), m_host->root());
}

// Without a bound game the window still opens and shows its captions, with empty values and a size
// of 0B.
void TestGameSettingDialog::unbound()
{
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // An empty text here means that the label exists, because labelText() gives "<missing>" for
    // one that does not.
    QCOMPARE(labelText(dialog, "GameSettingDialog_pathLabel"), QString());
    QCOMPARE(labelText(dialog, "GameSettingDialog_sizeLabel"), QStringLiteral("Size: 0B"));
    QCOMPARE(labelText(dialog, "GameSettingDialog_installTimeLabel"), QStringLiteral("Installation Time: "));
    QCOMPARE(labelText(dialog, "GameSettingDialog_curGameVersionLabel"), QStringLiteral("Current game version: "));
    // Needed before the checks on the clear and repair buttons, which are created with this page.
    child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget")->setCurrentRow(1);
    QVERIFY(!child<KiteIconTextButton>(dialog, "GameSettingDialog_uninstallGameBtn")->isEnabled());
    QVERIFY(!child<KiteIconButton>(dialog, "GameSettingDialog_openGameDirBtn")->isEnabled());
    QVERIFY(!child<KiteIconTextButton>(dialog, "GameSettingDialog_clearCacheBtn")->isEnabled());
    QVERIFY(!child<KiteIconTextButton>(dialog, "GameSettingDialog_repaireBtn")->isEnabled());
}

void TestGameSettingDialog::openFolder()
{
    m_host->bindGame();
    UrlRecorder urls;
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // Clears the events of the opening, so the single click event can only come from the button.
    m_host->sink().clear();
    child<KiteIconButton>(dialog, "GameSettingDialog_openGameDirBtn")->click();
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(m_host->root())});
    QCOMPARE(countOf(QStringLiteral("basic_info_panel"), QStringLiteral("click_contents")), 1);
    // Success is silent; a toast appears only when the folder cannot be opened.
    QVERIFY(!ToastWidget::instance()->isShow());
}

void TestGameSettingDialog::openMissingFolder()
{
    m_host->bindGame();
    const QString gone = QDir(m_host->root()).filePath(QStringLiteral("removed"));
    // The folder exists while the window is built and is removed only afterwards, so it is the
    // click that meets the missing path.
    QVERIFY(QDir().mkpath(gone));
    m_host->game().setVeldmarkPath(gone);
    UrlRecorder urls;
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    QVERIFY(QDir(gone).removeRecursively());
    // Created just before the click, so the warning found below belongs to it.
    MessageLog log;
    child<KiteIconButton>(dialog, "GameSettingDialog_openGameDirBtn")->click();

    QVERIFY(urls.urls().isEmpty());
    QVERIFY(log.lines().contains(QStringLiteral("W open game dir fail, game path not exist")));
    ToastWidget *toast = ToastWidget::instance();
    QVERIFY(toast->isShow());
    // The toast belongs to the main window and not to the settings window.
    QCOMPARE(toast->parentWidget(), m_host->window());
    bool saidIt = false;
    // Looks through all labels of the toast, so the check does not depend on which of them carries
    // the text.
    for (KiteLabel *label : toast->findChildren<KiteLabel *>())
        saidIt = saidIt || label->GetText() == QLatin1String("Game path does not exist.");
    QVERIFY(saidIt);
    // The failure must not close the settings window.
    QVERIFY(m_host->dialog());
}

void TestGameSettingDialog::textsFitTheirColumns_data()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "de_DE", "fr_FR", "es_LA", "ru_RU", "th_TH",
                             "pt_BR", "id_ID"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// The menu rows show their whole texts within the 144 px list, and no label or button of either
// page ends beyond its view (a long button text would push the page's right part out of sight).
void TestGameSettingDialog::textsFitTheirColumns()
{
    QFETCH(QString, language);
    // Set before the window opens, because its texts are taken while it is built.
    useLanguage(language);
    // Other tests compare English texts, so the language goes back even if a check fails and the
    // function returns early.
    const auto restore = qScopeGuard([] { useLanguage(QStringLiteral("en_US")); });
    GameSettingDialog *dialog = m_host->open();
    QVERIFY(dialog);
    // Widths and positions are final only after the window has been shown and laid out; the short
    // wait lets remaining layout events run.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(50);
    auto *list = child<KiteListWidget>(dialog, "GameSettingDialog_leftListWidget");
    const QList<KiteIconTextButton *> rows = list->findChildren<KiteIconTextButton *>();
    QCOMPARE(rows.size(), 2);
    for (KiteIconTextButton *row : rows) {
        KiteLabel *label = row->GetTextLabel();
        QVERIFY(label);
        // Four conditions together: the text is not cut short, the label is at least as large as
        // its size hint, it lies inside its row, and the row lies inside the list. The label's
        // text is printed on failure, to show which translation is too long.
        QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->GetText()));
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->GetText()));
        QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->GetText()));
        QVERIFY2(row->rect().contains(QRect(label->mapTo(row, QPoint(0, 0)), label->size())),
                 qPrintable(label->GetText()));
        QVERIFY2(list->rect().contains(QRect(row->mapTo(list, QPoint(0, 0)), row->size())),
                 qPrintable(label->GetText()));
    }
    for (int row = 0; row < 2; ++row) {
        m_host->selectRow(row);
        // The page just selected needs another layout pass before its positions can be measured.
        QTest::qWait(50);
        auto *page = qobject_cast<KiteScrollArea *>(
            child<QStackedWidget>(dialog, "GameSettingDialog_rightStackedWidget")->currentWidget());
        QVERIFY(page && page->widget());
        QWidget *view = page->viewport();
        for (QWidget *part : page->widget()->findChildren<QWidget *>()) {
            // Hidden parts, such as the waiting button, take up no room and may have stale
            // geometry. Of the rest only labels and buttons count, since containers may be wider
            // than what they show.
            if (!part->isVisible() || !(qobject_cast<KiteLabel *>(part) || qobject_cast<KiteButton *>(part)))
                continue;
            // The right edge in the coordinates of the visible area: a button that starts at 50
            // and is 100 wide ends at 150, and the view must be at least that wide. mapTo() needs
            // the viewport to be an ancestor, which it is for the widget of a scroll area.
            const int right = part->mapTo(view, QPoint(part->width(), 0)).x();
            QVERIFY2(right <= view->width(), qPrintable(QStringLiteral("page %1: %2 ends at %3 of %4")
                                                            .arg(row).arg(part->objectName()).arg(right).arg(view->width())));
        }
    }
}

QTEST_MAIN(TestGameSettingDialog)
#include "tst_gamemenu_settingdialog.moc"
