// What only a real window system shows: input that goes through the X server (XTest fakes the
// pointer and its buttons, as a user's hand would), pointer grabs of popups and the focus
// moving to another client. Runs under Xvfb (ctest starts it through xvfb-run).
#include "CompositingWatch.h"
#include "KiteArrowTip.h"
#include "KiteButton.h"
#include "KiteComboBox.h"
#include "KiteComboBoxPopup.h"
#include "KiteFrame.h"
#include "KiteMenu.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "ToastWidget.h"
#include "ContextSwitches.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <memory>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace kite_components;

namespace {

xcb_connection_t *connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Round trip: the server has handled every request sent before.
void serverSync()
{
    std::free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

void pointerTo(const QPoint &global)
{
    xcb_test_fake_input(connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow(),
                        int16_t(global.x()), int16_t(global.y()), 0);
    serverSync();
    QTRY_COMPARE(QCursor::pos(), global);
}

void button(Qt::MouseButton which, bool down)
{
    const uint8_t number = which == Qt::LeftButton ? 1 : which == Qt::RightButton ? 3 : 2;
    xcb_test_fake_input(connection(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    serverSync();
}

void click(const QPoint &global)
{
    pointerTo(global);
    button(Qt::LeftButton, true);
    QTest::qWait(20);
    button(Qt::LeftButton, false);
}

void showActive(QWidget &window, const QRect &geometry)
{
    window.setGeometry(geometry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

KiteArrowTip *tip()
{
    return KiteArrowTip::GetInstance();
}

} // namespace

class tst_WidgetryX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tipFollowsRealPointer();
    void dragWithLeftButtonOnly_data();
    void dragWithLeftButtonOnly();
    void deactivationHidesTip();
    void compositingWatchSleeps();
    void shellFollowsCompositor();
    void cornersWithoutCompositor_data();
    void cornersWithoutCompositor();
    // Last: the press that closes the popup leaves its release to no window of ours, and Qt
    // keeps the left button down until the next press.
    void popupClosesOnClickInAnotherWindow();
};

void tst_WidgetryX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !connection())
        QSKIP("needs an X server (run under xvfb-run)");
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection(), &xcb_test_id);
    QVERIFY2(xtest && xtest->present, "the X server has no XTest extension");
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_WidgetryX11::init()
{
    tip()->CancelShow();
    tip()->hide();
    pointerTo(QPoint(5, 5));
}

void tst_WidgetryX11::popupClosesOnClickInAnotherWindow()
{
    QWidget main;
    auto *box = new KiteComboBox(&main);
    box->setGeometry(20, 20, 200, 32);
    box->SetItemFixedHeight(28);
    box->addItems({QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("日本語")});
    QWidget other;
    showActive(other, QRect(700, 100, 300, 200));
    showActive(main, QRect(100, 100, 300, 200));

    box->ShowPopup();
    KiteComboBoxPopup *popup = box->GetPopup();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTRY_VERIFY(box->IsPopupShown());
    QVERIFY(!popup->geometry().contains(centreOf(&other)));
    click(centreOf(&other));
    QTRY_VERIFY(!popup->isVisible());
    QVERIFY(!box->IsPopupShown());
    QCOMPARE(box->currentIndex(), 0); // the click chose nothing
}

void tst_WidgetryX11::tipFollowsRealPointer()
{
    QWidget window;
    auto *target = new KiteButton(&window);
    target->setGeometry(40, 40, 100, 36);
    target->SetTooltip(QStringLiteral("A tip"), KiteArrowTip::Bottom);
    showActive(window, QRect(200, 200, 300, 200));

    pointerTo(centreOf(target));
    QTRY_VERIFY(tip()->isVisible() && tip()->windowOpacity() == 1.0);
    QVERIFY(tip()->IsTargeting(target));
    // Below the target, as asked.
    QVERIFY(tip()->geometry().top() > target->mapToGlobal(QPoint(0, target->height())).y());
    pointerTo(window.mapToGlobal(QPoint(250, 170)));
    QTRY_VERIFY(!tip()->isVisible());
}

void tst_WidgetryX11::dragWithLeftButtonOnly_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("stepwise");
    QTest::addColumn<bool>("moves");
    QTest::newRow("left button") << int(Qt::LeftButton) << false << true;
    QTest::newRow("left button, step by step") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right button") << int(Qt::RightButton) << false << false;
    QTest::newRow("right button, step by step") << int(Qt::RightButton) << true << false;
    QTest::newRow("middle button") << int(Qt::MiddleButton) << false << false;
}

void tst_WidgetryX11::dragWithLeftButtonOnly()
{
    QFETCH(int, which);
    QFETCH(bool, stepwise);
    QFETCH(bool, moves);
    KiteWindow window(QStringLiteral("drag"));
    window.SetContentFixedSize(300, 200);
    auto *handle = new QLabel(window.GetWindowContentFrame());
    handle->setGeometry(10, 10, 120, 40);
    window.SetDragEnabled(true);
    window.SetDragWidgetList({handle});
    showActive(window, QRect(150, 150, 316, 216));
    const QPoint start = window.pos();

    const QPoint grip = handle->mapToGlobal(QPoint(20, 20));
    pointerTo(grip);
    button(Qt::MouseButton(which), true);
    // Step by step, each motion is handled before the next and the window moves under the
    // held pointer. Otherwise the whole gesture reaches the server before Qt handles any of
    // it, as on a busy machine: by then the server's pointer already rests where it ends.
    for (int step = 1; step <= 4; ++step) {
        pointerTo(grip + QPoint(15 * step, 10 * step));
        if (stepwise && moves)
            QTRY_COMPARE(window.pos(), start + QPoint(15 * step, 10 * step));
        else if (stepwise)
            QTest::qWait(20);
    }
    button(Qt::MouseButton(which), false);
    if (moves)
        QTRY_COMPARE(window.pos(), start + QPoint(60, 40));
    QTest::qWait(50);
    QCOMPARE(window.pos(), moves ? start + QPoint(60, 40) : start);
}

void tst_WidgetryX11::deactivationHidesTip()
{
    QWidget window;
    auto *target = new KiteButton(&window);
    target->setGeometry(40, 40, 100, 36);
    target->SetTooltip(QStringLiteral("A tip"), KiteArrowTip::Bottom);
    showActive(window, QRect(200, 200, 300, 200));
    pointerTo(centreOf(target));
    QTRY_VERIFY(tip()->isVisible() && tip()->windowOpacity() == 1.0);

    // Another client takes the keyboard focus: no window of ours has it any more.
    xcb_set_input_focus(connection(), XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    serverSync();
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationInactive);
    QTRY_VERIFY(!tip()->isVisible());
    // The pointer still rests on the target: nothing brings the tip back while inactive.
    QTest::qWait(300);
    QVERIFY(!tip()->isVisible());
}

// Watching for a compositor costs nothing while none comes or goes: a shown shell's program
// sleeps through several seconds (a watch that asks the server again wakes it each time).
void tst_WidgetryX11::compositingWatchSleeps()
{
    KiteWindow window(QStringLiteral("shell"));
    window.SetContentFixedSize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!CompositingWatch::Instance()->IsComposited());
    QTest::qWait(300);
    const qint64 before = ContextSwitches::ofThisThread();
    QVERIFY(before >= 0);
    QEventLoop loop;
    QTimer::singleShot(4500, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop's own timer ends the wait: one wake-up, and one spare for the system.
    const qint64 wakeUps = ContextSwitches::ofThisThread() - before;
    QVERIFY2(wakeUps <= 2, qPrintable(QString::number(wakeUps)));
}

void tst_WidgetryX11::shellFollowsCompositor()
{
    KiteWindow window(QStringLiteral("shell"));
    window.SetBackgroundColorParams(QStringLiteral("#203040"));
    window.SetContentFixedSize(300, 200);
    window.Move(300, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Xvfb runs no compositing manager: no band, and corners in the window's colour.
    QVERIFY(!CompositingWatch::Instance()->IsComposited());
    QCOMPARE(window.GetLayoutMargins(), QMargins());
    QCOMPARE(window.size(), QSize(300, 200));
    QTRY_COMPARE(window.grab().toImage().pixelColor(0, 0).alpha(), 255);

    // A client taking the compositing manager's selection, as a compositor starting does.
    xcb_connection_t *compositor = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(compositor));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(compositor)).data;
    const xcb_window_t owner = xcb_generate_id(compositor);
    xcb_create_window(compositor, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        compositor, xcb_intern_atom(compositor, 0, uint16_t(name.size()), name.constData()), nullptr);
    QVERIFY(atom);
    xcb_set_selection_owner(compositor, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(compositor);
    QTRY_VERIFY_WITH_TIMEOUT(CompositingWatch::Instance()->IsComposited(), 10000);
    QCOMPARE(window.GetLayoutMargins(), QMargins(8, 8, 8, 8));
    QCOMPARE(window.size(), QSize(316, 216));
    QCOMPARE(window.GetShadowContentFrame()->mapToGlobal(QPoint(0, 0)), QPoint(300, 300));

    // The compositor leaves: its selection goes with its connection.
    xcb_disconnect(compositor);
    QTRY_VERIFY_WITH_TIMEOUT(!CompositingWatch::Instance()->IsComposited(), 10000);
    QCOMPARE(window.GetLayoutMargins(), QMargins());
    QCOMPARE(window.size(), QSize(300, 200));
}

// What the X screen shows at the four corners of a top-level surface.
QList<QColor> screenCorners(const QRect &global)
{
    serverSync();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return {screen.pixelColor(global.topLeft()), screen.pixelColor(global.topRight()),
            screen.pixelColor(global.bottomLeft()), screen.pixelColor(global.bottomRight())};
}

void tst_WidgetryX11::cornersWithoutCompositor_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QStringList>("frameColours");
    QTest::newRow("dialog") << "dialog" << QStringList{"#121212", "#151515"};
    QTest::newRow("arrow tip") << "tip" << QStringList{"#cbcbcb"};
    QTest::newRow("combo box list") << "combo" << QStringList{"#262626", "#3a3a3a"};
    QTest::newRow("menu") << "menu" << QStringList{"#202020", "#3a3a3a"};
    QTest::newRow("toast") << "toast" << QStringList{"#151515", "#303030"};
}

// Without a compositing manager nothing of a rounded surface may stay transparent (the X
// screen shows black there) or take Qt's default window colour (#EFEFEF): each corner shows the
// surface's own colour or, where the surface is cut to its shape, the window behind it.
void tst_WidgetryX11::cornersWithoutCompositor()
{
    QFETCH(QString, surface);
    QFETCH(QStringList, frameColours);
    QVERIFY(!CompositingWatch::Instance()->IsComposited());
    const QColor desk(QStringLiteral("#3a6ea5"));
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, desk);
    backdrop.setPalette(palette);
    auto *anchor = new KiteButton(&backdrop);
    anchor->setGeometry(200, 100, 100, 36);
    auto *box = new KiteComboBox(&backdrop);
    box->setGeometry(200, 200, 200, 32);
    showActive(backdrop, QRect(100, 100, 900, 700));

    QRect shown;
    std::unique_ptr<QWidget> owned;
    if (surface == QLatin1String("dialog")) {
        auto *window = new KiteWindow(QStringLiteral("corners"), &backdrop);
        owned.reset(window);
        window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        window->GetTitleFrame()->SetBorderRadius(BorderRadiusParams{10, 10, 0, 0});
        window->GetTitleFrame()->SetBackgroundColorParams(QStringLiteral("#121212"));
        window->GetWindowContentFrame()->SetBorderRadius(BorderRadiusParams{0, 0, 10, 10});
        window->GetWindowContentFrame()->SetBackgroundColorParams(QStringLiteral("#151515"));
        window->SetContentFixedSize(300, 200);
        window->Move(400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        shown = window->frameGeometry();
    } else if (surface == QLatin1String("tip")) {
        anchor->SetTooltip(QStringLiteral("A tip with some words"), KiteArrowTip::Bottom);
        pointerTo(centreOf(anchor));
        QTRY_VERIFY(tip()->isVisible() && tip()->windowOpacity() == 1.0);
        shown = tip()->geometry();
    } else if (surface == QLatin1String("combo")) {
        box->SetItemFixedHeight(28);
        box->SetPopupBackgroundColorParams(QStringLiteral("#262626"));
        box->SetPopupBorderColorParams(QStringLiteral("#3a3a3a"));
        box->SetPopupBorderWidth(1);
        box->SetPopupBorderRadius(8);
        box->addItems({QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Русский")});
        box->ShowPopup();
        QVERIFY(QTest::qWaitForWindowExposed(box->GetPopup()));
        shown = box->GetPopup()->geometry();
    } else if (surface == QLatin1String("menu")) {
        auto *menu = new KiteMenu(&backdrop);
        owned.reset(menu);
        menu->EnableCustomBackground(true);
        menu->SetBackgroundColorParams(QStringLiteral("#202020"), false);
        menu->SetBorderColorParams(QStringLiteral("#3a3a3a"), false);
        menu->SetBorderWidth(1, false);
        menu->SetBorderRadius(8, true);
        menu->addAction(QStringLiteral("Show"));
        menu->addAction(QStringLiteral("Quit"));
        menu->popup(QPoint(500, 400));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        shown = menu->geometry();
    } else {
        ToastWidget *toast = ToastWidget::instance(&backdrop);
        toast->showTip(QStringLiteral("Saved"), ToastWidget::Success, 60000);
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        shown = toast->frameGeometry();
    }
    // Once shown in full (a toast fades in): every corner is one of the allowed colours.
    QString wrong;
    const auto cornersRight = [&] {
        wrong.clear();
        for (const QColor &corner : screenCorners(shown)) {
            if (corner.name() != desk.name() && !frameColours.contains(corner.name()))
                wrong = corner.name();
        }
        return wrong.isEmpty();
    };
    QTRY_VERIFY2(cornersRight(), qPrintable(QStringLiteral("a corner of %1 shows %2").arg(surface, wrong)));
    if (surface == QLatin1String("toast"))
        ToastWidget::instance(&backdrop)->hideToast();
    if (surface == QLatin1String("combo"))
        box->GetPopup()->hide();
}

QTEST_MAIN(tst_WidgetryX11)
#include "tst_widgetry_x11.moc"
