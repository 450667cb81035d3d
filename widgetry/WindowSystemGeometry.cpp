/*
 * Has the X server translate a window's own (0, 0) into root coordinates, and falls back to Qt's
 * mapToGlobal() wherever a step of that is not possible.
 */
#include "WindowSystemGeometry.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#ifdef WIDGETRY_HAS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace kite_components {

QPoint WindowSystemGeometry::screenOrigin(const QWidget *topLevel)
{
    if (!topLevel)
        return {};
    const QPoint known = topLevel->mapToGlobal(QPoint(0, 0));
#ifdef WIDGETRY_HAS_XCB
    // Checked before winId() is used: without a window handle there is no native window to ask
    // about.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !topLevel->windowHandle())
        return known;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return known;
    const xcb_window_t window = xcb_window_t(topLevel->windowHandle()->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Waits for the server's answer; the reply is allocated by xcb and must be freed by the
    // caller.
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!reply)
        return known;
    // The server counts device pixels and Qt logical ones: 300 at a ratio of 1.5 becomes 200.
    const qreal ratio = topLevel->devicePixelRatioF() > 0 ? topLevel->devicePixelRatioF() : 1.0;
    const QPoint origin(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio));
    std::free(reply);
    return origin;
#else
    return known;
#endif
}

} // namespace kite_components
