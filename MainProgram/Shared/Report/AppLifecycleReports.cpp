/*
 * Builds the parameter map of a lifecycle milestone and submits it under one shared event name.
 * Each map starts with the step number and a fixed category, and some reports add one text to it.
 * No state is kept between calls; only the exit report takes the separate on-exit submission.
 */
#include "Report/AppLifecycleReports.h"

#include "Report/EventReportSink.h"

namespace {

const QString kEventName = QStringLiteral("app_lifecycle");

QHash<QString, QVariant> loadStepParams(int loadStep)
{
    return {{QStringLiteral("load_step"), loadStep}, {QStringLiteral("category"), QStringLiteral("lifecycle")}};
}

void reportWithText(int loadStep, const QString &key, const QString &value)
{
    QHash<QString, QVariant> params = loadStepParams(loadStep);
    // Insert replaces an existing entry, so key must differ from "load_step" and "category".
    params.insert(key, value);
    submitEventReport(kEventName, params);
}

} // namespace

void reportAppLifecycleLoadStep(int loadStep)
{
    submitEventReport(kEventName, loadStepParams(loadStep));
}

void reportAppLifecycleLoadStepOnExit(int loadStep)
{
    submitEventReportOnExit(kEventName, loadStepParams(loadStep));
}

void reportAppLifecycleLoadStepSource(int loadStep, const QString &source)
{
    reportWithText(loadStep, QStringLiteral("source"), source);
}

void reportAppLifecycleLoadStepLoginType(int loadStep, const QString &loginType)
{
    reportWithText(loadStep, QStringLiteral("login_type"), loginType);
}

void reportAppLifecycleLoadStepUpdateVersion(int loadStep, const QString &updateVersion)
{
    reportWithText(loadStep, QStringLiteral("update_version"), updateVersion);
}
