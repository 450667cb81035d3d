/*
 * Holds one cached answer to whether translucent windows are composited, and signals when it
 * changes. The constructor asks the window system once, then on X11 tries to subscribe to owner
 * changes of the compositor's selection, and starts a polling timer only if that fails. Owner
 * notices, timer ticks and ForceAnswer all end in Recheck, which alone updates the answer after
 * construction. Failed X requests count as composited, so drawing stays translucent when in doubt.
 */
#include "CompositingWatch.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#ifdef WIDGETRY_HAS_XCB
#include <xcb/xcb.h>
#ifdef WIDGETRY_HAS_XFIXES
#include <xcb/xfixes.h>
#endif

#include <cstdlib>
#endif

namespace kite_components {

namespace {

constexpr int kRecheckMs = 2000;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#ifdef WIDGETRY_HAS_XCB
// The screen number of the display name (":0.1" is screen 1); 0 when it names none.
int defaultScreenNumber()
{
    // The dot is searched from the last colon on, so dots in a host name don't count:
    // "my.host:0.1" has its colon at 7 and the dot at 9, which gives screen 1.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

// Null without an application object or on a platform other than X11. The connection belongs to Qt
// and must not be closed here.
xcb_connection_t *applicationConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The compositing manager's selection of the display's screen; XCB_NONE without an answer.
xcb_atom_t compositorSelection(xcb_connection_t *connection)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    // The 0 asks the server to create the atom if it does not exist yet, so the selection can be
    // watched before a compositor has ever run. The caller owns the reply and frees it.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return XCB_NONE;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    return selection;
}

bool compositorOwnsSelection(xcb_connection_t *connection)
{
    const xcb_atom_t selection = compositorSelection(connection);
    if (selection == XCB_NONE)
        return true; // no answer: keep the translucent drawing
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return true;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}
#endif

} // namespace

CompositingWatch *CompositingWatch::Instance()
{
    static CompositingWatch *const watch = new CompositingWatch();
    return watch;
}

CompositingWatch::CompositingWatch()
    : QObject(QCoreApplication::instance())
{
    m_composited = AskWindowSystem();
    // The timer is a fallback: it runs only on X11 and only when the subscription failed at some
    // step.
    if (onX11() && !WatchSelectionOwner()) {
        m_timer.setInterval(kRecheckMs);
        connect(&m_timer, &QTimer::timeout, this, &CompositingWatch::Recheck);
        m_timer.start();
    }
}

void CompositingWatch::ForceAnswer(std::optional<bool> answer)
{
    m_forced = answer;
    Recheck();
}

void CompositingWatch::Recheck()
{
    // A forced answer wins over the window system until it is reset to std::nullopt.
    const bool composited = m_forced ? *m_forced : AskWindowSystem();
    if (composited == m_composited)
        return;
    // Stored before the signal, so a receiver that calls IsComposited() already reads the new
    // answer.
    m_composited = composited;
    Q_EMIT compositingChanged(composited);
}

bool CompositingWatch::AskWindowSystem()
{
    if (!onX11())
        return true;
#ifdef WIDGETRY_HAS_XCB
    if (xcb_connection_t *connection = applicationConnection())
        return compositorOwnsSelection(connection);
#endif
    return true;
}

bool CompositingWatch::WatchSelectionOwner()
{
#if defined(WIDGETRY_HAS_XCB) && defined(WIDGETRY_HAS_XFIXES)
    xcb_connection_t *connection = applicationConnection();
    if (!connection)
        return false;
    // This reply stays in xcb's own cache and must not be freed, unlike the replies below.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return false;
    // XFIXES requires a client to negotiate the version before its other requests, so this call is
    // needed although the numbers in the reply go unused.
    xcb_xfixes_query_version_reply_t *version = xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    if (!version)
        return false;
    std::free(version);
    const xcb_atom_t selection = compositorSelection(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen whose root window the request needs: screen 1 takes one step. A number
    // past the last screen leaves rem at 0 and is refused below.
    for (int screen = defaultScreenNumber(); screen > 0 && screens.rem > 0; --screen)
        xcb_screen_next(&screens);
    if (selection == XCB_NONE || screens.rem <= 0)
        return false;
    // A new owner, and an owner's window or connection going, which ends its ownership.
    const uint32_t changes = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    // The checked form waits for the server's verdict, so a refusal is known here and the
    // constructor can start the timer instead.
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_xfixes_select_selection_input_checked(connection, screens.data->root, selection, changes));
    if (error) {
        std::free(error);
        return false;
    }
    // The server assigns the extension's first event number at run time, so the type can't be a
    // constant. It and the atom are set before the filter is installed, which compares against
    // both.
    m_ownerNoticeType = extension->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    m_selection = selection;
    QCoreApplication::instance()->installNativeEventFilter(this);
    // An owner that came between the first answer and the request has sent no notice.
    Recheck();
    return true;
#else
    return false;
#endif
}

bool CompositingWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#if defined(WIDGETRY_HAS_XCB) && defined(WIDGETRY_HAS_XFIXES)
    if (m_ownerNoticeType == 0 || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before the
    // comparison.
    if ((event->response_type & 0x7f) != m_ownerNoticeType)
        return false;
    const auto *notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    // Asked after this event's handling: the shells the answer changes rebuild their windows,
    // which is not for the middle of Qt's dispatch of an X event.
    if (notice->selection == m_selection)
        QMetaObject::invokeMethod(this, &CompositingWatch::Recheck, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    // Qt's own handling of the event goes on.
    return false;
}

} // namespace kite_components
