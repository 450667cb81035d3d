#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Holds one piece of user-interface work for a main window that is not on screen yet (hidden
// or minimised) and runs it once, as soon as the window is visible and not minimised. It is a
// child of the window, so it dies with it; a callback whose window goes first never runs. At
// most one helper, so at most one callback, is pending per window: a later deferral replaces
// the callback. GUI thread only, like the table of pending helpers.
class DeferredUntilMainReadyForDialogHelper : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeferredUntilMainReadyForDialogHelper)

public:
    // Enters a new helper for window, or hands the pending one the new callback in place of its
    // own. Nothing without a window or with an empty callback.
    static void defer(QWidget *window, std::function<void()> callback);
    // Whether a callback is pending for window.
    static bool isPending(const QWidget *window);

    ~DeferredUntilMainReadyForDialogHelper() override;

    // Looks at its own window's show, activation and state-change events only, and never
    // consumes an event.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Leaves the window and the table, runs the callback once and deletes itself later.
    void runPending();

private:
    using PendingTable = QHash<const QObject *, DeferredUntilMainReadyForDialogHelper *>;

    DeferredUntilMainReadyForDialogHelper(QWidget *window, std::function<void()> callback);
    static PendingTable &pendingTable();
    void leavePendingTable();

    QPointer<QWidget> m_window;
    // The window's address as the table knows it; null once this helper has left the table.
    const QObject *m_windowKey = nullptr;
    std::function<void()> m_callback;
};
