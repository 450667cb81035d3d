#pragma once

#include "widgetry_global.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <optional>

namespace kite_components {

// Whether the window system composites translucent windows. On X11 that is whether a
// compositing manager holds the _NET_WM_CM_S<screen> selection; without one, the transparent
// parts of a translucent window show as black. Other platforms (offscreen, Wayland) always
// composite. On X11 a compositor starting or leaving is followed: the X server reports each
// change of the selection's owner (XFIXES), so nothing runs in between; where it cannot, the
// answer is read again every two seconds.
class WIDGETRY_EXPORT CompositingWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompositingWatch)

public:
    // Needs the application object.
    static CompositingWatch *Instance();

    bool IsComposited() const { return m_composited; }

    // Replaces the window system's answer (std::nullopt gives the decision back); for tests.
    void ForceAnswer(std::optional<bool> answer);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void compositingChanged(bool composited);

private:
    CompositingWatch();
    void Recheck();
    static bool AskWindowSystem();
    // Asks the X server for notices of the selection's owner changes; false where it has none.
    bool WatchSelectionOwner();

    QTimer m_timer;
    // The X event type of those notices (0: not watched) and the selection's atom.
    int m_ownerNoticeType = 0;
    quint32 m_selection = 0;
    std::optional<bool> m_forced;
    bool m_composited = true;
};

} // namespace kite_components
