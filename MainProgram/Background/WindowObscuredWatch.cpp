/*
 * Follows a window's visibility through two filters. The widget event filter notices when the
 * window is shown or gets a new native id, and askForNotices() then selects visibility events on
 * that id; the native filter picks those events out of the application's stream and emits a signal
 * only when the covered state changes. Without VELDMARK_HAS_XCB both steps do nothing.
 */
#include "Background/WindowObscuredWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#ifdef VELDMARK_HAS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

WindowObscuredWatch::WindowObscuredWatch(QWidget *watchedWindow, QObject *parent)
    : QObject(parent), window(watchedWindow)
{
    window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // Covers a window that already has its native window; otherwise this returns early and the
    // event filter asks later.
    askForNotices();
}

WindowObscuredWatch::~WindowObscuredWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // The QPointer is null if the window was destroyed first.
    if (window)
        window->removeEventFilter(this);
}

bool WindowObscuredWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        askForNotices();
    return QObject::eventFilter(watched, event);
}

void WindowObscuredWatch::askForNotices()
{
#ifdef VELDMARK_HAS_XCB
    // winId() would create a native window too early, so the created state is checked before it is
    // called.
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const auto id = quintptr(window->winId());
    if (!connection || id == nativeWindow)
        return;
    nativeWindow = id;
    // Added to the events Qt already asks for on the window, which it keeps.
    const auto xid = xcb_window_t(id);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, xid), nullptr);
    if (!attributes)
        return;
    // Setting the event mask replaces this client's whole selection on the window, so the new bit
    // is merged into the current mask; otherwise Qt would lose its own events.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, xid, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
#endif
}

bool WindowObscuredWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
#ifdef VELDMARK_HAS_XCB
    if (nativeWindow == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing
    // the type.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto *notice = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
    if (notice->window != xcb_window_t(nativeWindow))
        return false;
    // A partly covered window counts as visible.
    const bool covered = notice->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered != isObscured) {
        isObscured = covered;
        emit obscuredChanged(covered);
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}
