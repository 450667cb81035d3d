#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Where the report functions hand their events. By default that is the event tracker's front
// end; a test installs a recorder instead and removes it again when it is done.
class EventReportSink
{
public:
    virtual ~EventReportSink() = default;

    virtual void track(const QString &eventName, const QHash<QString, QVariant> &params) = 0;
    // The one report sent while the main window closes: it puts the front end in exit mode.
    virtual void trackOnExit(const QString &eventName, const QHash<QString, QVariant> &params) = 0;

    // Sends every later report to the sink (not owned; it must outlive its installation);
    // nullptr gives the reports back to the event tracker.
    static void install(EventReportSink *sink);
};

// The last step of every report function.
void submitEventReport(const QString &eventName, const QHash<QString, QVariant> &params);
void submitEventReportOnExit(const QString &eventName, const QHash<QString, QVariant> &params);
