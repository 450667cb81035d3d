#pragma once

#include "groundkit_global.h"
#include "log/TraceLogEnum.h"

#include <QMap>
#include <QMetaEnum>
#include <QMutex>
#include <QObject>
#include <QString>

// Holds the trace id of every module's running operation, so that all log lines of one
// user-visible operation (possibly spanning several modules and programs) can be found
// together. A trace id is 32 lower-case hex digits; an empty text means "no trace id".
class GROUNDKIT_EXPORT NxSdkTraceLogManager : public QObject
{
    Q_OBJECT
public:
    static NxSdkTraceLogManager *instance();

    QString generateTraceId() const;

    QString beginOperation(TraceLogEnum::LogModule module);
    void beginOperation(TraceLogEnum::LogModule module, const QString &traceId);
    // The target module joins the source module's operation (or starts a fresh one when the
    // source has none).
    QString inheritOperation(TraceLogEnum::LogModule source, TraceLogEnum::LogModule target);
    void setModuleTraceId(TraceLogEnum::LogModule module, const QString &traceId);
    void clearTraceId(TraceLogEnum::LogModule module);
    void endOperation(TraceLogEnum::LogModule module);

    QString getTraceId(TraceLogEnum::LogModule module) const;
    // The id stored last by any module; ending that module's operation leaves it in place.
    QString getCurrentTraceId() const;

    // "[Module|Step]" followed by " traceId=<id>" when there is an id: the given one, else
    // the module's own. Values without a key name give "UnknownModule" / "UnknownStep".
    template <typename Step>
    QString makeTraceLogPrefix(TraceLogEnum::LogModule module, Step step,
                               const QString &traceId = QString()) const
    {
        const QMetaEnum modules = QMetaEnum::fromType<TraceLogEnum::LogModule>();
        const QMetaEnum steps = QMetaEnum::fromType<Step>();
        const char *moduleKey = modules.valueToKey(static_cast<int>(module));
        const char *stepKey = steps.valueToKey(static_cast<int>(step));
        QString prefix = QStringLiteral("[%1|%2]")
                             .arg(moduleKey ? QLatin1String(moduleKey) : QLatin1String("UnknownModule"),
                                  stepKey ? QLatin1String(stepKey) : QLatin1String("UnknownStep"));
        const QString id = traceId.isEmpty() ? getTraceId(module) : traceId;
        if (!id.isEmpty())
            prefix += QStringLiteral(" traceId=%1").arg(id);
        return prefix;
    }

private:
    NxSdkTraceLogManager();
    ~NxSdkTraceLogManager() override;
    Q_DISABLE_COPY_MOVE(NxSdkTraceLogManager)

    mutable QMutex m_mutex;
    QMap<TraceLogEnum::LogModule, QString> m_moduleIds;
    QString m_currentId;
};

// The key of a step value ("StateEvent_DownloadFailed" for GameStateMachineStep 20); an empty
// text for a value without a key.
template <typename Step>
QString stepName(Step step)
{
    const char *key = QMetaEnum::fromType<Step>().valueToKey(static_cast<int>(step));
    return key ? QString::fromLatin1(key) : QString();
}
