/*
 * Turns the application's live widgets into JSON, either as a list of top-level windows or as the
 * matches of a selector. A selector is split into steps, each step narrows the widgets found so
 * far to matching descendants, and the text filter is applied last. Nothing is cached, so each
 * call reflects the widgets as they are then. It uses QApplication's widget lists and so belongs
 * on the GUI thread.
 */
#include "WidgetQuery.h"

#include <QApplication>
#include <QJsonObject>
#include <QVariant>
#include <QWidget>

namespace {

const QString kTextFilter = QStringLiteral("@text=");

void addGeometry(QJsonObject &out, const QWidget *widget)
{
    // For a window this is the corner of its client area, without the title bar or frame.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    out.insert(QStringLiteral("x"), origin.x());
    out.insert(QStringLiteral("y"), origin.y());
    out.insert(QStringLiteral("width"), widget->width());
    out.insert(QStringLiteral("height"), widget->height());
}

} // namespace

QJsonArray WidgetQuery::windows()
{
    QJsonArray out;
    // Hidden windows are in this list too, hence the visible field.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QJsonObject entry{{QStringLiteral("class"), QString::fromLatin1(window->metaObject()->className())},
                          {QStringLiteral("name"), window->objectName()},
                          {QStringLiteral("title"), window->windowTitle()},
                          {QStringLiteral("visible"), window->isVisible()},
                          {QStringLiteral("minimized"), window->isMinimized()},
                          {QStringLiteral("active"), window->isActiveWindow()},
                          {QStringLiteral("opacity"), window->windowOpacity()}};
        addGeometry(entry, window);
        out.append(entry);
    }
    return out;
}

QJsonArray WidgetQuery::find(const QString &selector)
{
    QString path = selector.trimmed();
    QString text;
    // The filter is cut off before the path is split, so its text may contain a slash:
    // "fixtureDialog/QPushButton@text=On/Off" gives two steps and the text "On/Off". An empty text
    // after the marker still filters, keeping widgets whose text is empty.
    const qsizetype filter = path.indexOf(kTextFilter);
    const bool byText = filter >= 0;
    if (byText) {
        text = path.mid(filter + kTextFilter.size());
        path.truncate(filter);
    }
    QJsonArray out;
    for (const QWidget *widget : matchSteps(path.split(QLatin1Char('/'), Qt::SkipEmptyParts))) {
        if (byText && textOf(widget) != text)
            continue;
        // A widget without this property yields an invalid value and is reported as unchecked.
        const QVariant checked = widget->property("checked");
        QJsonObject entry{{QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
                          {QStringLiteral("name"), widget->objectName()},
                          {QStringLiteral("visible"), widget->isVisible()},
                          {QStringLiteral("enabled"), widget->isEnabled()},
                          {QStringLiteral("checked"), checked.isValid() && checked.toBool()},
                          {QStringLiteral("text"), textOf(widget)}};
        addGeometry(entry, widget);
        out.append(entry);
    }
    return out;
}

QList<QWidget *> WidgetQuery::matchSteps(const QStringList &steps)
{
    // A selector with a filter but no steps, such as "@text=Press", matches nothing.
    if (steps.isEmpty())
        return {};
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (matchesStep(widget, steps.first()))
            found.append(widget);
    }
    for (qsizetype i = 1; i < steps.size(); ++i) {
        QList<QWidget *> next;
        for (const QWidget *parent : std::as_const(found)) {
            for (QWidget *child : parent->findChildren<QWidget *>()) {
                // When one match lies inside another, both reach the same descendant; it is kept
                // once.
                if (matchesStep(child, steps.at(i)) && !next.contains(child))
                    next.append(child);
            }
        }
        found = next;
    }
    return found;
}

bool WidgetQuery::matchesStep(const QWidget *widget, const QString &step)
{
    // The class test accepts base classes too, so "QAbstractButton" finds a QPushButton and
    // "QWidget" fits every widget.
    return widget->objectName() == step || widget->inherits(step.toLatin1().constData());
}

QString WidgetQuery::textOf(const QWidget *widget)
{
    const QVariant text = widget->property("text");
    // An existing text property wins even when empty; the title is used only for windows without
    // one.
    if (text.isValid())
        return text.toString();
    return widget->isWindow() ? widget->windowTitle() : QString();
}
