#pragma once

#include "widgetry_global.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace kite_components {

// Whether the window system composites translucent windows. On X11 that is whether a
// compositing manager holds the _NET_WM_CM_S<screen> selection; without one, the transparent
// parts of a translucent window show as black. Other platforms (offscreen, Wayland) always
// composite. On X11 the answer is read again every two seconds, so a compositor starting or
// leaving is followed.
class WIDGETRY_EXPORT CompositingWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompositingWatch)

public:
    // Needs the application object.
    static CompositingWatch *Instance();

    bool IsComposited() const { return m_composited; }

    // Replaces the window system's answer (std::nullopt gives the decision back); for tests.
    void ForceAnswer(std::optional<bool> answer);

Q_SIGNALS:
    void compositingChanged(bool composited);

private:
    CompositingWatch();
    void Recheck();
    static bool AskWindowSystem();

    QTimer m_timer;
    std::optional<bool> m_forced;
    bool m_composited = true;
};

} // namespace kite_components
