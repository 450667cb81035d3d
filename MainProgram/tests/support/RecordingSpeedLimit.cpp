/*
 * Appends each call as text to one list, so a test can compare arguments and order together.
 */
#include "RecordingSpeedLimit.h"

void RecordingSpeedLimit::setMaxDownloadSpeed(quint64 bytesPerSecond)
{
    calls.append(QStringLiteral("setMaxDownloadSpeed(%1)").arg(bytesPerSecond));
}

void RecordingSpeedLimit::applyCurrentSpeedLimitToRunningTasks()
{
    calls.append(QStringLiteral("apply()"));
}
