// The main window on a real X server (Xvfb) of a given size, with its default parts: the
// content takes 1280 x 720 or the screen's free area where that is smaller, the column reads
// top bar, content page, bottom bar, and the environment label keeps its place on a resize.
// VELDMARK_EXPECTED_CONTENT_SIZE ("1024x600") names the size the screen should give.
#include "LauncherWindowKit.h"

#include "CommonWidget/backdropblurframe.h"
#include "CommonWidget/gamebottombarwidget.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "KiteLabel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

namespace {

// "1024x600" becomes 1024 by 600. An unset variable or any count of parts other than two gives an
// invalid size, which contentSize rejects.
QSize expectedSize()
{
    const QStringList parts = qEnvironmentVariable("VELDMARK_EXPECTED_CONTENT_SIZE").split(QLatin1Char('x'));
    if (parts.size() != 2)
        return QSize();
    return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

// Searches all descendants by object name and returns null when none matches.
QWidget *part(QWidget &window, const char *name)
{
    return window.findChild<QWidget *>(QLatin1String(name));
}

} // namespace

class TestVeldmakLauncherSize : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contentSize();
    void column();
    void labelAfterResize();

private:
    std::unique_ptr<LauncherWindowKit> m_kit;
    std::unique_ptr<VeldmakLauncher> m_window;
};

void TestVeldmakLauncherSize::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LauncherWindowKit::prepareProcess();
    m_kit = std::make_unique<LauncherWindowKit>();
    LauncherServices services;
    // One fake serves as both the state and the event source, so the two cannot disagree.
    services.gameState = m_kit->sharedGame();
    services.gameEvents = m_kit->sharedGame();
    services.requestSource = &NxSDKRequestSourceInfo::instance();
    // The real view factory is passed in so that the window builds its default parts, whose
    // geometry the tests measure.
    m_window = std::make_unique<VeldmakLauncher>(QStringLiteral("en_US"), nullptr,
                                                 std::make_shared<MainWindowViewFactory>(services), m_kit->system());
    QVERIFY(LauncherWindowKit::showAndExpose(*m_window));
}

void TestVeldmakLauncherSize::contentSize()
{
    const QSize expected = expectedSize();
    QVERIFY(expected.isValid());
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Checks the screen before the window: 1024 by 600 free gives min(1280, 1024) by min(720,
    // 600). A screen that does not match the variable fails here and not as a layout error.
    QCOMPARE(QSize(qMin(1280, available.width()), qMin(720, available.height())), expected);
    QCOMPARE(m_window->GetShadowContentFrame()->size(), expected);
    QCOMPARE(m_window->GetWindowContentFrame()->size(), expected);
}

void TestVeldmakLauncherSize::column()
{
    const QSize content = expectedSize();
    QWidget *topBar = part(*m_window, "NxSDKLaunchTopBarWidget");
    QWidget *page = part(*m_window, "NxSDKLaunchContentWidget");
    QWidget *blur = part(*m_window, "m_bottomBarWidget_blurframe");
    QWidget *bottomBar = m_window->findChild<GameBottomBarWidget *>();
    QVERIFY(topBar && page && blur && bottomBar);
    QCOMPARE(topBar->geometry(), QRect(0, 0, content.width(), 52));
    // The page takes what the bars leave, 108 being 52 + 56. At a height of 720 it is 612 high and
    // ends at 664, where the bottom bar begins.
    QCOMPARE(page->geometry(), QRect(0, 52, content.width(), content.height() - 108));
    QCOMPARE(blur->geometry(), QRect(0, content.height() - 56, content.width(), 56));
    // Geometry is relative to the parent widget, so the bar sits at 0, 0 while the blur frame
    // carries the offset down the column.
    QCOMPARE(bottomBar->geometry(), QRect(0, 0, content.width(), 56));
    QWidget *video = part(*m_window, "BackgroundVideoWidget");
    QVERIFY(video);
    QCOMPARE(video->geometry(), m_window->rect());
}

void TestVeldmakLauncherSize::labelAfterResize()
{
    auto *label = m_window->findChild<kite_components::KiteLabel *>(QStringLiteral("VeldmakLauncher_m_envLabel"));
    QVERIFY(label);
    QCOMPARE(label->pos(), QPoint(150, m_window->height() - 100));
    // 1280 by 720 becomes 1080 by 600. This slot is declared last because it leaves the window
    // smaller than the others expect.
    const QSize smaller = expectedSize() - QSize(200, 120);
    m_window->SetContentFixedSize(smaller);
    QTRY_COMPARE(m_window->GetShadowContentFrame()->size(), smaller);
    // The expected position uses the new window height, so it holds only if the label was moved
    // along with the bottom edge.
    QCOMPARE(label->pos(), QPoint(150, m_window->height() - 100));
    QCOMPARE(part(*m_window, "BackgroundVideoWidget")->geometry(), m_window->rect());
}

QTEST_MAIN(TestVeldmakLauncherSize)
#include "tst_veldmaklauncher_size.moc"
