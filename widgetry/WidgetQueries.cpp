/*
 * Answers questions about where widgets are and whether they show, finds a main window for a
 * widget, and queues work for the event loop. Null widgets are accepted and give false or null.
 */
#include "KiteDrawing.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QWidget>

namespace kite_components {

bool IsUnderMouse(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

bool IsUnderMouse(const QList<QPointer<QWidget>> &widgets)
{
    for (const QPointer<QWidget> &widget : widgets) {
        if (widget && IsUnderMouse(widget.data()))
            return true;
    }
    return false;
}

bool IsVisibleToParent(QWidget *widget)
{
    if (!widget)
        return false;
    // True also while the parent itself is hidden, as long as the widget would appear with it.
    if (QWidget *parent = widget->parentWidget())
        return widget->isVisibleTo(parent);
    return widget->isVisible();
}

// Looks among the ancestors first, not at the widget itself, then takes the active main window,
// then any top-level one.
QWidget *GetRootParentWindow(QWidget *widget)
{
    if (!widget)
        return nullptr;
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (p->inherits("QMainWindow"))
            return p;
    }
    if (QWidget *active = QApplication::activeWindow(); active && active->inherits("QMainWindow"))
        return active;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->inherits("QMainWindow"))
            return top;
    }
    return nullptr;
}

// The task runs in a later turn of the application's thread, even when posted from it.
void PostUiTask(std::function<void()> task)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!task || !app)
        return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

} // namespace kite_components
