#pragma once

#include "log/NxSdkTraceLogManager.h"

#include <QString>

// The request-source client's log line openings: "[gamedata]: " with the RequestSourceInfo trace
// prefix, and "[NxSDKRequestSourceInfo] " with the FileDownload one.
inline QString gameDataLogLine(TraceLogEnum::RequestSourceInfoStep step, const QString &traceId = QString())
{
    return QStringLiteral("[gamedata]: ")
           + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::RequestSourceInfo, step,
                                                                   traceId);
}

// "[NxSDKRequestSourceInfo] " with the RequestSourceInfo trace prefix.
inline QString requestSourceLogLine(TraceLogEnum::RequestSourceInfoStep step, const QString &traceId = QString())
{
    return QStringLiteral("[NxSDKRequestSourceInfo] ")
           + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::RequestSourceInfo, step,
                                                                   traceId);
}

inline QString fileDownloadLogLine(TraceLogEnum::RequestSourceInfoStep step)
{
    return QStringLiteral("[NxSDKRequestSourceInfo] ")
           + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::FileDownload, step);
}

inline const char *yesNoText(bool value)
{
    return value ? "true" : "false";
}
