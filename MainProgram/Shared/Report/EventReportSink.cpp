#include "Report/EventReportSink.h"

#include "dctool/NxSDKEventTrackerManager.h"

#include <atomic>

namespace {

// Reports come from any thread (the pipe server's worker among them), so the installed sink is
// read atomically.
std::atomic<EventReportSink *> g_sink{nullptr};

} // namespace

void EventReportSink::install(EventReportSink *sink)
{
    g_sink.store(sink);
}

void submitEventReport(const QString &eventName, const QHash<QString, QVariant> &params)
{
    if (EventReportSink *sink = g_sink.load()) {
        sink->track(eventName, params);
        return;
    }
    NxSDKEventTrackerManager::instance().trackEvent(eventName, params);
}

void submitEventReportOnExit(const QString &eventName, const QHash<QString, QVariant> &params)
{
    if (EventReportSink *sink = g_sink.load()) {
        sink->trackOnExit(eventName, params);
        return;
    }
    NxSDKEventTrackerManager::instance().trackEventOnExit(eventName, params);
}
