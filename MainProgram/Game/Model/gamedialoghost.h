#pragma once

#include <functional>

class QWidget;

// Where the game model's dialogs go: the window they belong to and are centred on, and the
// moment that window is on screen. The launcher's host is the main window above the model's
// views; tests and the screenshot program give a plain top-level window.
class GameDialogHost
{
public:
    virtual ~GameDialogHost() = default;

    // The window a dialog is parented to and centred on; null when there is none.
    virtual QWidget *window() const = 0;
    // Runs callback once that window is on screen: at once when it is, or when there is none.
    virtual void whenReady(std::function<void()> callback) = 0;
};
