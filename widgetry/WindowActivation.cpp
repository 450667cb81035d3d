/*
 * Raises and focuses windows; activateOnRequest() starts with showNormal(), which also ends a
 * maximised or full-screen state, whereas bringWindowToFront() alone clears just the minimised
 * one.
 */
#include "WindowActivation.h"

#include <QWidget>

namespace kite_components {

void bringWindowToFront(QWidget *widget)
{
    if (!widget)
        return;
    widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    widget->show();
    widget->raise();
    widget->activateWindow();
}

void activateOnRequest(QWidget *window)
{
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    bringWindowToFront(window);
}

} // namespace kite_components
