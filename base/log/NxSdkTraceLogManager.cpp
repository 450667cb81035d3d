/*
 * Keeps one trace id per module and, beside them, the id stored last, all under one mutex.
 * Beginning, setting and inheriting an operation meet in setModuleTraceId; ending one removes only
 * that module's entry.
 */
#include "log/NxSdkTraceLogManager.h"

#include <QMutexLocker>
#include <QUuid>

NxSdkTraceLogManager::NxSdkTraceLogManager() = default;

NxSdkTraceLogManager::~NxSdkTraceLogManager() = default;

NxSdkTraceLogManager *NxSdkTraceLogManager::instance()
{
    static NxSdkTraceLogManager manager;
    return &manager;
}

QString NxSdkTraceLogManager::generateTraceId() const
{
    // Id128 leaves out the braces and hyphens of the usual UUID text, so 32 hex digits remain.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString NxSdkTraceLogManager::beginOperation(TraceLogEnum::LogModule module)
{
    const QString id = generateTraceId();
    setModuleTraceId(module, id);
    return id;
}

void NxSdkTraceLogManager::beginOperation(TraceLogEnum::LogModule module, const QString &traceId)
{
    setModuleTraceId(module, traceId);
}

QString NxSdkTraceLogManager::inheritOperation(TraceLogEnum::LogModule source,
                                               TraceLogEnum::LogModule target)
{
    // The called methods lock the non-recursive mutex themselves, so it must not be held here. A
    // source without an id stays without one; only the target stores the fresh id.
    QString id = getTraceId(source);
    if (id.isEmpty())
        id = generateTraceId();
    setModuleTraceId(target, id);
    return id;
}

void NxSdkTraceLogManager::setModuleTraceId(TraceLogEnum::LogModule module, const QString &traceId)
{
    QMutexLocker locker(&m_mutex);
    m_moduleIds.insert(module, traceId);
    m_currentId = traceId;
}

void NxSdkTraceLogManager::clearTraceId(TraceLogEnum::LogModule module)
{
    QMutexLocker locker(&m_mutex);
    m_moduleIds.remove(module);
}

void NxSdkTraceLogManager::endOperation(TraceLogEnum::LogModule module)
{
    clearTraceId(module);
}

QString NxSdkTraceLogManager::getTraceId(TraceLogEnum::LogModule module) const
{
    QMutexLocker locker(&m_mutex);
    return m_moduleIds.value(module);
}

QString NxSdkTraceLogManager::getCurrentTraceId() const
{
    QMutexLocker locker(&m_mutex);
    return m_currentId;
}
