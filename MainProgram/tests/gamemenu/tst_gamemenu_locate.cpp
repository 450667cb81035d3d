// The locate dialog: a folder search over real installations, the result list and the binding,
// the order of its usage events, the not-found hint, a close during a search, the spread of the
// introduction's buttons and the path tip.
#include "Common/filesearcher.h"
#include "Game/View/gamemenu/gamelocatelistitemdelegate.h"
#include "Game/View/gamemenu/locategamedialog.h"

#include "KiteArrowTip.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteListView.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStackedWidget.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "InfoFilePeer.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QCursor>
#include <QDate>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>
#include <thread>

using kite_components::GameLocateListItemDelegate;
using kite_components::KiteIconTextButton;
using kite_components::KiteListView;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteStackedWidget;

namespace {

// The file name the searches look for. install() writes it, and the expected search calls and
// result paths are built from it, so both sides stay in step.
const QString kClient = QStringLiteral("VeldmarkClient");

// A searcher that finds what the test says, from a thread of its own, and can hold its worker
// until it is stopped. Its calls go to a log that outlives it.
class FakeSearcher : public FileSearcher
{
public:
    FakeSearcher(QObject *parent, std::shared_ptr<QStringList> log, bool hold)
        : FileSearcher(parent), m_log(std::move(log)), m_hold(hold)
    {
    }
    // Joins the worker if it is still running, because destroying a joinable std::thread ends the
    // process. Only stopSearch() logs "stop", so a searcher destroyed without it leaves just
    // "worker ended".
    ~FakeSearcher() override { release(); }

    void startSearch(const QString &fileName) override { begin(QStringLiteral("drives:") + fileName); }
    void startSearch(const QString &fileName, const QString &folder) override
    {
        begin(QStringLiteral("folder:") + fileName + QLatin1Char(':') + folder);
    }
    void stopSearch() override
    {
        // Logged before the worker is let go. The worker appends to the same list without a lock,
        // so this order keeps the two appends apart and puts "stop" ahead of "worker ended".
        m_log->append(QStringLiteral("stop"));
        release();
    }

private:
    // Logs the call in the form the tests compare, such as "folder:VeldmarkClient:/chosen".
    // Without hold it ends there. With hold it starts a worker that spins until release(), so a
    // second held search needs release() first: assigning over a joinable thread ends the process.
    void begin(const QString &call)
    {
        m_log->append(call);
        if (!m_hold)
            return;
        // Set before the thread starts, otherwise the worker could see false and finish at once.
        m_running = true;
        m_worker = std::thread([this] {
            while (m_running)
                std::this_thread::yield();
            m_log->append(QStringLiteral("worker ended"));
        });
    }
    // Clears the flag, then waits for the worker, so its last log entry is in place on return.
    // Calling it again, or without a worker, does nothing more, which lets stopSearch() and the
    // destructor both use it.
    void release()
    {
        m_running = false;
        if (m_worker.joinable())
            m_worker.join();
    }

    std::shared_ptr<QStringList> m_log;
    bool m_hold;
    // Atomic because the test's thread clears it while the worker polls it.
    std::atomic_bool m_running{false};
    std::thread m_worker;
};

// Builds the text of an installation's version file: an array of two objects with one key each,
// version first and region second, rather than one object with both keys.
QByteArray stateJson(const QString &version, const QString &region)
{
    QJsonArray array;
    array.append(QJsonObject{{QStringLiteral("gamePackageVersion"), version}});
    array.append(QJsonObject{{QStringLiteral("gamePackageRegion"), region}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The pages as these tests meet them: 0 is the introduction, 1 the running search, 2 the result
// list.
KiteStackedWidget *stackOf(LocateGameDialog &dialog)
{
    return dialog.findChild<KiteStackedWidget *>(QStringLiteral("LocateGameDialog_stackedWidget"));
}

// Finds a descendant by object name and type. A wrong name or type gives null, and callers mostly
// use the result unchecked, so a renamed widget shows up as a crash rather than a failed
// comparison.
template <typename T>
T *part(QObject &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

// Reduces the recorded events to their sub-categories in recording order, so that a whole sequence
// can be compared at once. An event without the parameter gives an empty string.
QStringList subCategories(const RecordingEventSink &sink)
{
    QStringList out;
    for (const RecordingEventSink::Event &event : sink.events())
        out.append(event.params.value(QStringLiteral("sub_category")).toString());
    return out;
}

} // namespace

// Qt Test runs the private slots, feeding each test the rows of its "_data" partner. init() and
// cleanup() run around every row, so no row sees another's folders, events or search log.
class TestGameMenuLocate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void folderSearchListsAndBinds_data();
    void folderSearchListsAndBinds();
    void eventOrder_data();
    void eventOrder();
    void notFound_data();
    void notFound();
    void closedWhileSearching();
    void buttonSpread_data();
    void buttonSpread();
    void pathTip();

private:
    QString install(const QString &relative, const QString &version, const QString &region = QStringLiteral("global"));
    std::unique_ptr<LocateGameDialog> makeDialog(const QString &folder, bool hold = false);
    bool waitForPage(LocateGameDialog &dialog, int page);
    void waitForResults(LocateGameDialog &dialog);

    std::unique_ptr<TestEnvironment> m_env;
    // Shared because the dialog's services hold it twice, as the source of the game's state and as
    // the receiver of its events, while the test keeps it to set the one and read the other.
    std::shared_ptr<FakeGameStateSource> m_game;
    std::unique_ptr<RecordingEventSink> m_sink;
    // Shared with the fake searchers, so a test can still read it after the dialog and its
    // searcher are gone.
    std::shared_ptr<QStringList> m_searchLog;
    // Read by makeDialog(), so a test has to set it before creating the dialog. init() resets it.
    bool m_fakeSearcher = false;
};

void TestGameMenuLocate::initTestCase()
{
    // The expected texts, such as the "Recommended" badge, are English.
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestGameMenuLocate::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_game = std::make_shared<FakeGameStateSource>();
    // Sets "global" as the expected region, which is also install()'s default. An installation
    // made with "cn" is the odd one out.
    m_game->setExpected(QStringLiteral("global"), QString(), QStringLiteral("nx"));
    FakeGameStateSource::State state;
    state.latestGamePackageVersion = QStringLiteral("V2.0");
    m_game->setState(state);
    m_sink = std::make_unique<RecordingEventSink>();
    m_searchLog = std::make_shared<QStringList>();
    m_fakeSearcher = false;
}

void TestGameMenuLocate::cleanup()
{
    // The tip is a single instance shared by all tests, so one left showing would carry over into
    // the next.
    kite_components::KiteArrowTip::GetInstance()->hide();
    // Runs pending deleteLater() calls for all objects now, while the sink and the environment
    // they might still use exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_sink.reset();
    m_env.reset();
}

// Creates an installation below "drive" and returns its folder. A null version leaves out the
// version file, giving a client without version data; an empty but non-null version would still
// write one.
QString TestGameMenuLocate::install(const QString &relative, const QString &version, const QString &region)
{
    const QString folder = m_env->path(QStringLiteral("drive/") + relative);
    TestEnvironment::writeFile(folder + QLatin1Char('/') + kClient, "client");
    if (!version.isNull())
        InfoFilePeer::write(folder + QStringLiteral("/SDKGamedata/Version/game.conf.dat"), stateJson(version, region));
    return folder;
}

// Creates and shows a dialog whose folder chooser answers at once with the given folder; an empty
// one stands for a cancelled choice. hold matters only with the fake searcher.
std::unique_ptr<LocateGameDialog> TestGameMenuLocate::makeDialog(const QString &folder, bool hold)
{
    LocateGameDialogServices services;
    services.gameState = m_game;
    services.gameEvents = m_game;
    // Captures by value, since the chooser is called on a later click, after this function has
    // returned.
    services.chooseFolder = [folder](QWidget *, const QString &) { return folder; };
    if (m_fakeSearcher) {
        services.makeSearcher = [log = m_searchLog, hold](QObject *parent) {
            return new FakeSearcher(parent, log, hold);
        };
    }
    auto dialog = std::make_unique<LocateGameDialog>(QStringLiteral("onLocateGameBtnClickeddlg"), nullptr,
                                                     QStringLiteral("1"), services);
    // The unique_ptr owns the dialog. If closing deleted it as well, it would be freed twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->ShowToCenter();
    return dialog;
}

// Keeps processing events while it polls, so a search in the background can deliver its results.
// Gives up with false after 20 seconds.
bool TestGameMenuLocate::waitForPage(LocateGameDialog &dialog, int page)
{
    return QTest::qWaitFor([&] { return stackOf(dialog)->currentIndex() == page; }, 20000);
}

void TestGameMenuLocate::folderSearchListsAndBinds_data()
{
    // -1 means no click, leaving the row the dialog selected itself. An empty install time is
    // expected to be filled with today's date on binding, while an existing one is left alone.
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<QString>("installTime");
    QTest::newRow("first row, no install date") << -1 << QString();
    QTest::newRow("third row clicked, date kept") << 2 << QStringLiteral("2025-01-02");
}

void TestGameMenuLocate::folderSearchListsAndBinds()
{
    QFETCH(int, clickedRow);
    QFETCH(QString, installTime);
    FakeGameStateSource::State state;
    // This is a fresh state, so the latest version has to be set again alongside the install time.
    state.latestGamePackageVersion = QStringLiteral("V2.0");
    state.gameInstallTime = installTime;
    m_game->setState(state);
    // Seven clients, of which three may be listed: A, B and C. D has the wrong region, E and F lie
    // in recycle bins, and G has no version file.
    install(QStringLiteral("A"), QStringLiteral("1.2"));
    install(QStringLiteral("B"), QStringLiteral(" 1.2 "));
    const QString c = install(QStringLiteral("C"), QStringLiteral("V2.0"));
    install(QStringLiteral("D"), QStringLiteral("2.0"), QStringLiteral("cn"));
    install(QStringLiteral("$Recycle.Bin/E"), QStringLiteral("V2.0"));
    install(QStringLiteral("home/.local/share/Trash/files/F"), QStringLiteral("V2.0"));
    install(QStringLiteral("G/Veldmark/Binaries/Win64"), QString());

    std::unique_ptr<LocateGameDialog> dialog = makeDialog(m_env->path(QStringLiteral("drive")));
    part<KiteIconTextButton>(*dialog, "LocateGameDialog_default_no")->click();
    QVERIFY(waitForPage(*dialog, 2));

    auto *list = part<KiteListView>(*dialog, "DirSelectListWidget");
    QAbstractItemModel *model = list->model();
    QCOMPARE(model->rowCount(), 3);
    const auto data = [&](int row, int role) { return model->index(row, 0).data(role).toString(); };
    // C comes first and alone carries the badge, because its version equals the latest, V2.0. A
    // and B both show as "v1.2": the spaces are trimmed and a missing "v" is added, while "V2.0"
    // keeps its capital.
    QCOMPARE(data(0, GameLocateListItemDelegate::PathRole), c + QLatin1Char('/') + kClient);
    QCOMPARE(data(0, GameLocateListItemDelegate::BadgeRole), QStringLiteral("Recommended"));
    QCOMPARE(data(1, GameLocateListItemDelegate::BadgeRole), QString());
    QCOMPARE(data(0, GameLocateListItemDelegate::TitleRole), QStringLiteral("Veldmark"));
    QCOMPARE(QStringList({data(0, 279), data(1, 279), data(2, 279)}),
             QStringList({QStringLiteral("V2.0"), QStringLiteral("v1.2"), QStringLiteral("v1.2")}));
    QCOMPARE(data(1, 966), data(1, 280));
    QCOMPARE(data(1, 967), data(1, 280));
    QVERIFY(!model->index(0, 0).data(265).value<QImage>().isNull());
    QVERIFY(part<QWidget>(*dialog, "LocateGameDialog_dupTipRow")->isVisible());
    QCOMPARE(dialog->GetShadowContentFrame()->size(), QSize(528, 380));
    QVERIFY(list->selectionModel()->isSelected(model->index(0, 0)));

    // The JSON keeps versions as they were read, so B is still " 1.2 " here although the list
    // shows it trimmed.
    const QJsonArray json = QJsonDocument::fromJson(dialog->resultListJson().toUtf8()).array();
    QCOMPARE(json.size(), 3);
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("version")).toString(), QStringLiteral("V2.0"));
    QCOMPARE(json.at(0).toObject().value(QStringLiteral("if_good")).toBool(), true);
    QStringList versions{json.at(1).toObject().value(QStringLiteral("version")).toString(),
                         json.at(2).toObject().value(QStringLiteral("version")).toString()};
    // A and B share a version and may come in either order. Sorting puts " 1.2 " first, as a space
    // sorts before a digit.
    versions.sort();
    QCOMPARE(versions, QStringList({QStringLiteral(" 1.2 "), QStringLiteral("1.2")}));
    QVERIFY(!dialog->resultListJson().contains(QLatin1Char('\n')));

    // The folder expected to be bound: C by default, otherwise the parent folder of the clicked
    // row's client file.
    QString bound = c;
    if (clickedRow >= 0) {
        // visualRect() is in viewport coordinates, so the mouse events go to the viewport and not
        // to the list itself.
        const QRect rect = list->visualRect(model->index(clickedRow, 0));
        QTest::mouseMove(list->viewport(), rect.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        bound = QFileInfo(data(clickedRow, 966)).absolutePath();
        QVERIFY(list->selectionModel()->isSelected(model->index(clickedRow, 0)));
    }
    m_game->clearEvents();
    bool closedFirst = false;
    // Samples visibility at the moment of the signal. Checking after the click could not tell
    // whether the dialog was hidden before or after its listeners were told.
    connect(dialog.get(), &LocateGameDialog::sButtonYesClicked, this,
            [&] { closedFirst = !dialog->isVisible(); });
    QSignalSpy yes(dialog.get(), &LocateGameDialog::sButtonYesClicked);
    part<KiteIconTextButton>(*dialog, "LocateGameDialog_releatedGameBtn")->click();
    QCOMPARE(yes.count(), 1);
    QVERIFY(closedFirst);
    QVERIFY(kite_components::ToastWidget::instance()->isShow());
    // Exactly one update, with the folder and not the client file in it.
    QCOMPARE(m_game->veldmarkPathUpdates(), QStringList{bound});
    QCOMPARE(m_game->events(), QList<int>{UserRelatedGameFinished});
    const QStringList dates = m_game->installTimeUpdates();
    QCOMPARE(dates, installTime.isEmpty() ? QStringList{QDate::currentDate().toString(Qt::ISODate)} : QStringList());
}

void TestGameMenuLocate::eventOrder_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("page");
    // The two ways differ in order: the automatic search reports "explore" before "find_start",
    // the manual one after it. A cancelled chooser leaves only the click event and stays on page
    // 0.
    QTest::newRow("automatic") << true << QString()
                               << QStringList{"click_contents_auto", "explore", "find_start"} << 1;
    QTest::newRow("manual") << false << QStringLiteral("/chosen")
                            << QStringList{"click_contents_hand", "find_start", "explore"} << 1;
    QTest::newRow("chooser cancelled") << false << QString() << QStringList{"click_contents_hand"} << 0;
}

void TestGameMenuLocate::eventOrder()
{
    QFETCH(bool, automatic);
    QFETCH(QString, folder);
    QFETCH(QStringList, events);
    QFETCH(int, page);
    // The fake returns from startSearch() without results, so the page and the events can be
    // checked straight after the click, without waiting.
    m_fakeSearcher = true;
    std::unique_ptr<LocateGameDialog> dialog = makeDialog(folder);
    // Opening the dialog already reports one usage event, whose source is the "1" passed by
    // makeDialog(), and one game event. The sink is then cleared so that only the click's events
    // are compared.
    QCOMPARE(m_sink->events().size(), 1);
    QCOMPARE(m_sink->last().params.value(QStringLiteral("source")).toString(), QStringLiteral("1"));
    QCOMPARE(m_game->events(), QList<int>{UserClickRelatedGame});
    m_sink->clear();
    part<KiteIconTextButton>(*dialog, automatic ? "LocateGameDialog_default_yes" : "LocateGameDialog_default_no")
        ->click();
    QCOMPARE(subCategories(*m_sink), events);
    QCOMPARE(stackOf(*dialog)->currentIndex(), page);
    QVERIFY(!part<KiteIconTextButton>(*dialog, "LocateGameDialog_releatedGameBtn")->isEnabled());
    // For the cancelled row this gives "folder:VeldmarkClient:", which must be absent from the
    // log, since page is 0 there.
    const QString expected = automatic ? QStringLiteral("drives:") + kClient
                                       : QStringLiteral("folder:") + kClient + QLatin1Char(':') + folder;
    QCOMPARE(m_searchLog->contains(expected), page == 1);
}

void TestGameMenuLocate::notFound_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed: back to the introduction") << true;
    QTest::newRow("closed: the dialog closes") << false;
}

void TestGameMenuLocate::notFound()
{
    QFETCH(bool, confirmed);
    QDir().mkpath(m_env->path(QStringLiteral("empty")));
    std::unique_ptr<LocateGameDialog> dialog = makeDialog(m_env->path(QStringLiteral("empty")));
    part<KiteIconTextButton>(*dialog, "LocateGameDialog_default_no")->click();
    // A guarded pointer, because the hint belongs to the dialog's object tree and may be deleted
    // behind the test's back.
    QPointer<KiteSmallInformationDialog> hint;
    // The assignment inside the condition is intended: it polls until the hint exists and keeps it
    // for the steps below.
    QVERIFY(QTest::qWaitFor([&] { return (hint = part<KiteSmallInformationDialog>(*dialog, "notFoundexedlg")); },
                            20000));
    QCOMPARE(m_sink->last().params.value(QStringLiteral("category")).toString(), QStringLiteral("location_notfound"));
    QCOMPARE(m_sink->last().params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("explore"));
    // The failed "find_end" comes before the hint's own "explore" event, so last() can't show it
    // and the whole list is scanned. Both values have to be in the same event.
    bool failed = false;
    for (const RecordingEventSink::Event &event : m_sink->events())
        failed |= event.params.value(QStringLiteral("sub_category")) == QStringLiteral("find_end")
                  && event.params.value(QStringLiteral("result")) == QStringLiteral("fail");
    QVERIFY(failed);
    m_game->clearEvents();
    // The hint's signals are emitted directly, so this covers the dialog's reaction to them and
    // not the hint's buttons.
    if (confirmed)
        emit hint->sButtonYesClicked();
    else
        emit hint->sCloseButtonClicked();
    QCOMPARE(m_sink->last().params.value(QStringLiteral("sub_category")).toString(),
             confirmed ? QStringLiteral("click_ok") : QStringLiteral("click_x"));
    QCOMPARE(dialog->isVisible(), confirmed);
    QCOMPARE(m_game->events(), confirmed ? QList<int>() : QList<int>{UserRelatedGameCanceled});
    // Going back must also restore the introduction's size, 420 by 278; the result page uses 528
    // by 380.
    if (confirmed) {
        QCOMPARE(stackOf(*dialog)->currentIndex(), 0);
        QCOMPARE(dialog->GetShadowContentFrame()->size(), QSize(420, 278));
    }
}

void TestGameMenuLocate::closedWhileSearching()
{
    m_fakeSearcher = true;
    // Held, so the search is certain to be still running when the dialog is closed.
    std::unique_ptr<LocateGameDialog> dialog = makeDialog(QString(), true);
    // Here the dialog has to delete itself on closing, so the unique_ptr gives it up. The guarded
    // pointer turns null once it is gone.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    QPointer<LocateGameDialog> guard = dialog.release();
    part<KiteIconTextButton>(*guard, "LocateGameDialog_default_yes")->click();
    m_game->clearEvents();
    m_sink->clear();
    guard->GetCloseButton()->click();
    QCOMPARE(m_game->events(), QList<int>{UserRelatedGameCanceled});
    // One event only: closing during a search reports the click on the close button and no search
    // result besides.
    QCOMPARE(m_sink->events().size(), 1);
    QCOMPARE(m_sink->last().name, QStringLiteral("download"));
    QCOMPARE(m_sink->last().params.value(QStringLiteral("category")).toString(), QStringLiteral("location_panel"));
    QCOMPARE(m_sink->last().params.value(QStringLiteral("sub_category")).toString(), QStringLiteral("click_x"));
    // Deletion on close is deferred, and no event loop runs in this test to carry it out, so it is
    // triggered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    // "worker ended" right after "stop" shows that the search was stopped and its thread joined by
    // the time the dialog was gone. It also means no thread is still writing to the log being
    // read.
    QCOMPARE(m_searchLog->mid(m_searchLog->indexOf(QStringLiteral("stop")), 2),
             QStringList({QStringLiteral("stop"), QStringLiteral("worker ended")}));
}

void TestGameMenuLocate::buttonSpread_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("oneHidden");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("spacing");
    // With two buttons the free width goes into three equal gaps, 33 + 33 + 33 = 99. With one
    // hidden there is no gap between, and two margins of 130 centre the other. At width 300
    // nothing is left to share, so all gaps are 0 and not negative.
    QTest::newRow("two buttons") << 420 << "en_US" << false << QMargins(33, 0, 33, 0) << 33;
    QTest::newRow("pt_BR") << 420 << "pt_BR" << false << QMargins(16, 0, 16, 0) << 33;
    QTest::newRow("one hidden") << 420 << "en_US" << true << QMargins(130, 0, 130, 0) << 0;
    QTest::newRow("narrow") << 300 << "en_US" << false << QMargins(0, 0, 0, 0) << 0;
}

void TestGameMenuLocate::buttonSpread()
{
    QFETCH(int, width);
    QFETCH(QString, language);
    QFETCH(bool, oneHidden);
    QFETCH(QMargins, margins);
    QFETCH(int, spacing);
    // Set before the dialog is created, so that its buttons are built with this language's texts.
    TranslationManager::instance()->setCurrentLanguage(language);
    std::unique_ptr<LocateGameDialog> dialog = makeDialog(QString());
    if (oneHidden)
        part<QWidget>(*dialog, "LocateGameDialog_default_yes")->hide();
    // The row keeps the widest width it was given; this one starts afresh.
    auto *container = part<QWidget>(*dialog, "LocateGameDialog_default_buttons_container");
    container->setMinimumWidth(0);
    dialog->SetContentFixedSize(width, 278);
    QCoreApplication::processEvents();
    // Old and new size are equal on purpose: the event makes the dialog work out the spread again
    // even if its size did not change. sendEvent() returns after it is handled, so the margins can
    // be read directly.
    QResizeEvent resize(dialog->size(), dialog->size());
    QCoreApplication::sendEvent(dialog.get(), &resize);
    QLayout *row = container->layout();
    // Restored before the comparisons, since a failing QCOMPARE leaves the function at once and
    // later tests would then run in the wrong language.
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
    QCOMPARE(row->contentsMargins(), margins);
    QCOMPARE(row->spacing(), spacing);
}

void TestGameMenuLocate::pathTip()
{
    // V2.0 is the latest version, which puts this installation in row 0 and the long path, with
    // version 1.0, in row 1.
    install(QStringLiteral("short"), QStringLiteral("V2.0"));
    const QString longFolder = install(
        QStringLiteral("a-very-long-folder-name-that-does-not-fit-the-row/and-goes-on-for-a-while"),
        QStringLiteral("1.0"));
    std::unique_ptr<LocateGameDialog> dialog = makeDialog(m_env->path(QStringLiteral("drive")));
    part<KiteIconTextButton>(*dialog, "LocateGameDialog_default_no")->click();
    QVERIFY(waitForPage(*dialog, 2));
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *list = part<KiteListView>(*dialog, "DirSelectListWidget");
    auto *tip = kite_components::KiteArrowTip::GetInstance();
    const QModelIndex longRow = list->model()->index(1, 0);
    QCOMPARE(longRow.data(GameLocateListItemDelegate::PathRole).toString(), longFolder + QLatin1Char('/') + kClient);
    // Of the signal's arguments the test uses number 1, the rectangle of the path line, and number
    // 4, which is true when the path shows whole.
    QSignalSpy moves(qobject_cast<GameLocateListItemDelegate *>(list->itemDelegate()), &GameLocateListItemDelegate::sgMouseMove);
    // A first move to the middle of the row is only there to learn where the path line is; the
    // pointer goes onto it afterwards.
    QTest::mouseMove(list->viewport(), list->visualRect(longRow).center());
    QTRY_VERIFY(!moves.isEmpty());
    QVERIFY(!moves.last().at(4).toBool());
    // The tip stands under the path line while the pointer is over it.
    const QPoint overPath = moves.last().at(1).toRect().center();
    QTest::mouseMove(list->viewport(), overPath);
    // Places the real cursor where the event said it was, so code that asks QCursor::pos() gets
    // the same answer.
    QCursor::setPos(list->viewport()->mapToGlobal(overPath));
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 10000);
    auto *text = tip->findChild<kite_components::KiteTextBrowser *>();
    QVERIFY(text);
    // The tip has to give the full path, which the row itself cuts short.
    QCOMPARE(text->toPlainText(), longRow.data(967).toString());

    // A row whose path shows whole (the test folders' own paths are all longer than a row),
    // above the tip.
    QAbstractItemModel *model = list->model();
    // Only the model is changed; no such file is needed, because the row is merely drawn and
    // hovered.
    model->setData(model->index(0, 0), QStringLiteral("/g/VeldmarkClient"), GameLocateListItemDelegate::PathRole);
    QTest::mouseMove(list->viewport(), list->visualRect(model->index(0, 0)).center());
    QTRY_VERIFY(moves.last().at(4).toBool());
    QTRY_VERIFY(!tip->isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGameMenuLocate)
#include "tst_gamemenu_locate.moc"
