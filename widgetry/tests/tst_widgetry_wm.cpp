// Windows under a real window manager with a compositing manager: openbox and picom, started by
// the test on the Xvfb that xvfb-run gives it. Where the windows end up is read from the X
// server, not from Qt, whose idea of a window's place can lag the window manager's.
#include "CompositingWatch.h"
#include "KiteFrame.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace kite_components;

namespace {

xcb_connection_t *connection()
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's top-left corner on the screen as the X server has it.
QPoint serverOrigin(const QWidget &window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), root, 0, 0), nullptr);
    if (!reply)
        return QPoint(-1, -1);
    const QPoint origin(reply->dst_x, reply->dst_y);
    std::free(reply);
    return origin;
}

QPoint serverCentre(const QWidget &window, const QWidget &content)
{
    return serverOrigin(window) + content.mapTo(&window, content.rect().center());
}

// Whether a window manager runs: it names its check window on the root window (EWMH) once it
// manages the screen.
bool windowManagerReady()
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    const bool ready = property && xcb_get_property_value_length(property) == 4;
    std::free(property);
    return ready;
}

// Whether the window manager maps the windows it is asked to: openbox names its check window
// before it handles the requests to map a window, and a request that comes in between is lost
// (the window stays unmapped and unmanaged). A probe window is asked again until it shows.
bool windowManagerMapsWindows()
{
    xcb_connection_t *c = connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool viewable = false;
    QElapsedTimer waited;
    waited.start();
    while (!viewable && waited.elapsed() < 15000) {
        xcb_map_window(c, probe);
        xcb_flush(c);
        QTest::qWait(200);
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, probe), nullptr);
        viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return viewable;
}

std::unique_ptr<QProcess> startHelper(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStandardPaths::findExecutable(program), arguments);
    return process->waitForStarted(5000) ? std::move(process) : nullptr;
}

void stopHelper(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000))
        process->kill();
    process->waitForFinished(5000);
    process.reset();
}

} // namespace

class tst_WidgetryWindowManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogCentredOnParent();

private:
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QProcess> m_compositor;
};

void tst_WidgetryWindowManager::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !connection())
        QSKIP("needs an X server (run under xvfb-run)");
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    m_windowManager = startHelper(QStringLiteral("openbox"), {});
    QVERIFY2(m_windowManager, "openbox does not start");
    // A window shown before the window manager has taken over the screen may never be mapped.
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerReady(), 15000);
    QVERIFY2(windowManagerMapsWindows(), "openbox maps no window");
    m_compositor = startHelper(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender")});
    QVERIFY2(m_compositor, "picom does not start");
    QTRY_VERIFY_WITH_TIMEOUT(CompositingWatch::Instance()->IsComposited(), 15000);
}

void tst_WidgetryWindowManager::cleanupTestCase()
{
    stopHelper(m_compositor);
    stopHelper(m_windowManager);
}

// A parent that placed itself in the middle of the screen, as the installer does, and a dialog
// shown centred on it.
void tst_WidgetryWindowManager::dialogCentredOnParent()
{
    KiteWindow parent(QStringLiteral("parent"));
    parent.SetTitleVisible(false);
    parent.SetDragEnabled(true);
    parent.setMaximumSize(816, 496);
    parent.SetContentFixedSize(800, 480);
    parent.setAttribute(Qt::WA_TranslucentBackground);
    parent.setWindowFlags(parent.windowFlags() | Qt::FramelessWindowHint);
    parent.SetBackgroundColorParams(QStringLiteral("#203040"));
    parent.MoveToCenter(static_cast<QWidget *>(nullptr));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::qWait(500);

    KiteWindow dialog(QStringLiteral("dialog"), &parent);
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog.SetBackgroundColorParams(QStringLiteral("#151515"));
    dialog.SetContentFixedSize(400, 240);
    dialog.ShowToCenter(&parent, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint expected = serverCentre(parent, *parent.GetShadowContentFrame());
    QTRY_VERIFY2((serverCentre(dialog, *dialog.GetShadowContentFrame()) - expected).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("dialog centre (%1,%2), parent centre (%3,%4)")
                                .arg(serverCentre(dialog, *dialog.GetShadowContentFrame()).x())
                                .arg(serverCentre(dialog, *dialog.GetShadowContentFrame()).y())
                                .arg(expected.x())
                                .arg(expected.y())));
}

QTEST_MAIN(tst_WidgetryWindowManager)
#include "tst_widgetry_wm.moc"
