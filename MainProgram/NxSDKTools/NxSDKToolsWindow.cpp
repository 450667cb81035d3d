// The main window a widget belongs to, and work that waits until that window is on screen.
#include "NxSDKTools/NxSDKTools.h"

#include "NxSDKTools/DeferredUntilMainReadyForDialogHelper.h"
#include "veldmaklauncher.h"

// Climbs the QObject parents from the given object, itself included, to the nearest
// VeldmakLauncher, or gives nullptr when there is none. runWhenMainWindowReady uses that window to
// choose between calling back at once and handing the callback over for later.
VeldmakLauncher *NxSDKTools::findLauncherWindow(QObject *object)
{
    for (QObject *current = object; current; current = current->parent()) {
        if (auto *window = qobject_cast<VeldmakLauncher *>(current))
            return window;
    }
    return nullptr;
}

void NxSDKTools::runWhenMainWindowReady(QObject *context, std::function<void()> callback)
{
    if (!callback)
        return;
    VeldmakLauncher *window = findLauncherWindow(context);
    // With no launcher window among the ancestors there is nothing to wait for, so the callback
    // runs synchronously. The second test is needed because Qt still counts a minimized window as
    // visible.
    if (!window || (window->isVisible() && !window->isMinimized())) {
        callback();
        return;
    }
    deferUntilMainWindowReady(window, std::move(callback));
}

void NxSDKTools::deferUntilMainWindowReady(VeldmakLauncher *window, std::function<void()> callback)
{
    DeferredUntilMainReadyForDialogHelper::defer(window, std::move(callback));
}
