/*
 * Holds back a callback for a window until that window is visible and not minimized, then runs it
 * once. A static table keeps one helper per waiting window, installed as its event filter; the
 * event that finds the window on screen leads to runPending, which unhooks the helper before the
 * call.
 */
#include "NxSDKTools/DeferredUntilMainReadyForDialogHelper.h"

#include <QEvent>

namespace {

bool isOnScreen(const QWidget *window)
{
    return window->isVisible() && !window->isMinimized();
}

} // namespace

DeferredUntilMainReadyForDialogHelper::DeferredUntilMainReadyForDialogHelper(QWidget *window,
                                                                             std::function<void()> callback)
    : QObject(window)
    , m_window(window)
    , m_windowKey(window)
    , m_callback(std::move(callback))
{
}

DeferredUntilMainReadyForDialogHelper::~DeferredUntilMainReadyForDialogHelper()
{
    if (m_window)
        m_window->removeEventFilter(this);
    leavePendingTable();
}

DeferredUntilMainReadyForDialogHelper::PendingTable &DeferredUntilMainReadyForDialogHelper::pendingTable()
{
    static PendingTable table;
    return table;
}

// A second call for the same window replaces the callback, so just the latest runs. Nothing runs
// here, even if the window is already on screen.
void DeferredUntilMainReadyForDialogHelper::defer(QWidget *window, std::function<void()> callback)
{
    if (!window || !callback)
        return;
    PendingTable &table = pendingTable();
    const auto pending = table.constFind(window);
    if (pending != table.constEnd()) {
        (*pending)->m_callback = std::move(callback);
        return;
    }
    auto *helper = new DeferredUntilMainReadyForDialogHelper(window, std::move(callback));
    table.insert(window, helper);
    window->installEventFilter(helper);
}

bool DeferredUntilMainReadyForDialogHelper::isPending(const QWidget *window)
{
    return pendingTable().contains(window);
}

bool DeferredUntilMainReadyForDialogHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window || watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::WindowStateChange:
        if (isOnScreen(m_window))
            runPending();
        break;
    default:
        break;
    }
    return false;
}

void DeferredUntilMainReadyForDialogHelper::runPending()
{
    if (!m_callback)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    // Moved to a local, since deleting the helper during the call would destroy the member.
    // Leaving the table first lets the callback defer again for the same window.
    const std::function<void()> callback = std::move(m_callback);
    m_callback = nullptr;
    leavePendingTable();
    // The callback may end the window, and this helper with it.
    const QPointer<DeferredUntilMainReadyForDialogHelper> self(this);
    callback();
    // Not deleted at once, as eventFilter is still running on this object.
    if (self)
        deleteLater();
}

void DeferredUntilMainReadyForDialogHelper::leavePendingTable()
{
    if (!m_windowKey)
        return;
    PendingTable &table = pendingTable();
    const auto entry = table.find(m_windowKey);
    // Takes out only its own entry, so a newer helper for the window stays.
    if (entry != table.end() && *entry == this)
        table.erase(entry);
    m_windowKey = nullptr;
}
