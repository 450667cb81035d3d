#include "CompositingWatch.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#ifdef WIDGETRY_HAS_XCB
#include <xcb/xcb.h>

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
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

bool compositorOwnsSelection(xcb_connection_t *connection)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom)
        return true; // no answer: keep the translucent drawing
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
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
    if (onX11()) {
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
    const bool composited = m_forced ? *m_forced : AskWindowSystem();
    if (composited == m_composited)
        return;
    m_composited = composited;
    Q_EMIT compositingChanged(composited);
}

bool CompositingWatch::AskWindowSystem()
{
    if (!onX11())
        return true;
#ifdef WIDGETRY_HAS_XCB
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr)
        return compositorOwnsSelection(connection);
#endif
    return true;
}

} // namespace kite_components
