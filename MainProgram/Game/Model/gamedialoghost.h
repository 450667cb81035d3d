#pragma once

#include <QString>

#include <functional>

// The game model's notices to the player, each by what it says; the views show them as dialogs
// and toasts over the window they belong to. The launcher's host is the main window above the
// model's views; tests and the screenshot program give a plain top-level window.
class GameDialogHost
{
public:
    virtual ~GameDialogHost() = default;

    // Runs callback once the notices' window is on screen: at once when it is, or when there is
    // none.
    virtual void whenReady(std::function<void()> callback) = 0;

    // "GameControllerState_GameDownloadError": a newer version must be installed first. ok runs
    // when the player confirms, closeButton when the close button is clicked instead.
    virtual void showUpdateNeeded(std::function<void()> ok, std::function<void()> closeButton) = 0;
    // "GameControllerState_GameDownloadError" (first install) or
    // "GameControllerState_UpdateGameError" (update) with body as its text; closed runs once
    // when it has closed. False, with nothing shown and closed not run, when there is no window.
    virtual bool showDownloadFailure(bool firstInstall, const QString &body, std::function<void()> closed) = 0;
    // The install's error dialog under name with title, saying the install failed (-1).
    virtual void showInstallError(const QString &name, const QString &title) = 0;
    // An error toast with text for three seconds, shown from the event loop.
    virtual void showErrorToast(const QString &text) = 0;
};
