#pragma once

#include <QJsonArray>
#include <QString>

class QWidget;

// What a driver may learn of the program's widgets, as JSON: positions in global screen
// coordinates, so a pointer can be moved there from outside.
class WidgetQuery
{
public:
    // Every top-level widget: class, name, title, x/y/width/height, visible, minimized, active,
    // opacity.
    static QJsonArray windows();

    // The widgets a selector names: steps of object or class names joined by "/", each step a
    // descendant of the one before (the first anywhere), and an optional "@text=<text>" that
    // the last one's text must equal. Each: class, name, geometry, visible, enabled, checked,
    // text.
    static QJsonArray find(const QString &selector);

private:
    static QList<QWidget *> matchSteps(const QStringList &steps);
    static bool matchesStep(const QWidget *widget, const QString &step);
    static QString textOf(const QWidget *widget);
};
