#pragma once

#include "log/NxSdkTraceLogManager.h"
#include "log/TraceLogEnum.h"

#include <QString>

// The head of every log line of the game model: its tag, then the trace prefix of the step.
inline QString gameModelTag(TraceLogEnum::GameStatusModelStep step, const QString &traceId,
                            const QString &tag = QStringLiteral("[GameStatusModel]"))
{
    return tag
           + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameStatusModel, step,
                                                                   traceId);
}
