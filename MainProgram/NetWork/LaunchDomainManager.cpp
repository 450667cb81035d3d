/*
 * Chooses between a primary and a backup launch-server address and resends a failed request once
 * to the other. Callers build a request on currentDomainUrl; its outcome then updates the choice
 * and may trigger the resend. A switch to the backup opens a time window, and once that is over
 * the next address handed out is the primary again, as a probe. The active domain, the window's
 * end and the probe flag are shared under one mutex, which methods ending in Locked expect to be
 * held. State changes go to a file through a single writer thread, and answers are held back until
 * queued writes are done.
 */
#include "NetWork/LaunchDomainManager.h"

#include "NetWork/NetworkManager.h"
#include "commontool/CommonSDKTools.h"
#include "launcher_core_settings.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <cmath>
#include <limits>

namespace {

const char kStateFileName[] = "launch_domain_state.json";
const char kTraceId[] = "domain";

using Step = TraceLogEnum::LaunchDomainStep;

QString stepLine(Step step, const QStringList &items)
{
    const QString prefix =
        NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::LaunchDomain, step);
    return (QStringList{prefix} + items).join(QLatin1Char(' '));
}

const char *domainName(LaunchDomainManager::ActiveDomain domain)
{
    return domain == LaunchDomainManager::ActiveDomain::Backup ? "backup" : "primary";
}

// A JSON number as whole milliseconds; values beyond the 64-bit range are held at its ends.
qint64 truncatedMs(double value)
{
    if (!std::isfinite(value))
        return 0;
    // As a double this rounds up to 2^63, one more than the largest qint64, so the comparison has
    // to be >= to keep the cast below in range. 1500.9 becomes 1500.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

LaunchDomainManager &LaunchDomainManager::instance()
{
    // The clock is wall time since the epoch, so a window's end read from the file still means the
    // same moment after a restart.
    static LaunchDomainManager manager(QString::fromStdString(launcher_core::settings::launchServerPrimaryUrl()),
                                       QString::fromStdString(launcher_core::settings::launchServerBackupUrl()),
                                       CommonSDKTools::launcherAppDataRoot() + QLatin1String(kStateFileName),
                                       [] { return QDateTime::currentMSecsSinceEpoch(); });
    return manager;
}

LaunchDomainManager::LaunchDomainManager(const QString &primaryUrl, const QString &backupUrl,
                                         const QString &statePath, Clock clock)
    : m_primaryUrl(primaryUrl)
    , m_backupUrl(backupUrl)
    , m_statePath(statePath)
    , m_clock(std::move(clock))
    , m_writer(std::make_unique<QThreadPool>())
{
    // One thread makes the writes run in the order they were queued, and deliver relies on that
    // order too.
    m_writer->setMaxThreadCount(1);
    m_writer->setObjectName(QStringLiteral("LaunchDomainState"));
    NxSdkTraceLogManager *trace = NxSdkTraceLogManager::instance();
    if (trace->getTraceId(TraceLogEnum::LogModule::LaunchDomain) != QLatin1String(kTraceId))
        trace->beginOperation(TraceLogEnum::LogModule::LaunchDomain, QString::fromLatin1(kTraceId));
    // An empty primary is only logged; the object is still built and hands the empty address out.
    if (m_primaryUrl.trimmed().isEmpty()) {
        qWarning().noquote() << "[LaunchDomain] the launch server's primary address (launchServerPrimaryUrl)"
                                " is not configured; launch-server requests cannot reach it";
    }
    loadState();
}

LaunchDomainManager::~LaunchDomainManager()
{
    // The queued jobs use members of this object, and waiting also lets the last state reach the
    // file.
    m_writer->waitForDone();
}

QString LaunchDomainManager::domainUrl(ActiveDomain domain) const
{
    return domain == ActiveDomain::Backup ? m_backupUrl : m_primaryUrl;
}

// A backup that equals the primary, apart from letter case and outer blanks, counts as none.
// Failover, saving and loading of the state are then all off.
bool LaunchDomainManager::hasDistinctBackup() const
{
    const QString backup = m_backupUrl.trimmed();
    return !backup.isEmpty() && backup.compare(m_primaryUrl.trimmed(), Qt::CaseInsensitive) != 0;
}

// Keeps scheme, host and port. An invalid address or one without a host gives an empty string,
// which isBackupUrl takes as no match.
QString LaunchDomainManager::originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

bool LaunchDomainManager::isBackupUrl(const QUrl &url) const
{
    // Both sides are cut down to their origin, so a path in the configured backup address does not
    // prevent a match.
    const QString origin = originOf(QUrl(originOf(url).trimmed()));
    return !origin.isEmpty()
           && origin.compare(originOf(QUrl(m_backupUrl.trimmed())), Qt::CaseInsensitive) == 0;
}

// Tells whether a failure speaks against the host or the way to it, which makes the other domain
// worth trying.
bool LaunchDomainManager::isProbeFailure(const NetworkResponse &response)
{
    // Tested before the status, because a cancelled request says nothing about the server.
    if (response.qtError == QNetworkReply::OperationCanceledError)
        return false;
    // Covers the whole 5xx range: 501, for instance, arrives as OperationNotImplementedError,
    // which the list below does not have.
    if (response.httpStatus >= 500 && response.httpStatus <= 599)
        return true;
    switch (response.qtError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    // Errors such as ContentNotFoundError for a 404 end here: the server did answer, so there is
    // no failover.
    default:
        return false;
    }
}

// More than a getter: it sets the probe flag, which later decides how a failure is treated, so
// call it when a request is about to be built.
QString LaunchDomainManager::currentDomainUrl()
{
    QMutexLocker lock(&mutex);
    if (!hasDistinctBackup()) {
        active = ActiveDomain::Primary;
        probingPrimary = false;
        return m_primaryUrl;
    }
    // At or after the window's end the primary is tried again, while active stays on the backup
    // until the answer is in. With an end of 1000, a clock of 999 still gives the backup and 1000
    // gives the primary. An end of 0 means no window.
    if (active == ActiveDomain::Backup && (stickyUntilMs <= 0 || m_clock() >= stickyUntilMs)) {
        probingPrimary = true;
        qInfo().noquote() << stepLine(Step::ProbePrimaryAfterCooldown, {QStringLiteral("url=") + m_primaryUrl});
        return m_primaryUrl;
    }
    probingPrimary = false;
    return domainUrl(active);
}

NetworkReplyHandle *LaunchDomainManager::postAsync(const QNetworkRequest &request, const QByteArray &body,
                                                   QObject *context, NetworkCallback callback)
{
    // An empty callback has to stay empty, since a wrapper around it would count as a callback and
    // start the failover for a caller that wants no answer.
    OriginCallback withOrigin;
    if (callback)
        withOrigin = [callback](const NetworkResponse &response, const QString &) { callback(response); };
    return postAsyncWithOrigin(request, body, context, std::move(withOrigin));
}

NetworkReplyHandle *LaunchDomainManager::postAsyncWithOrigin(const QNetworkRequest &request, const QByteArray &body,
                                                             QObject *context, OriginCallback callback)
{
    // Read from the request and not from active, which other requests may change before this
    // answer arrives. An address that is not on the backup counts as the primary.
    const ActiveDomain attempt = isBackupUrl(request.url()) ? ActiveDomain::Backup : ActiveDomain::Primary;
    const QString origin = originOf(request.url());
    NetworkCallback onFinished;
    if (callback) {
        // Nothing of the failover runs for a caller that does not want the answer.
        const QPointer<QObject> guard(context);
        // The request and the body are captured as copies because a resend needs them after the
        // caller's own are gone.
        onFinished = [this, request, body, guard, attempt, origin, callback](const NetworkResponse &response) {
            onAttemptFinished(request, body, guard, attempt, origin, callback, response);
        };
    }
    return NetworkManager::instance()->postAsync(request, body, context, std::move(onFinished));
}

void LaunchDomainManager::onAttemptFinished(const QNetworkRequest &request, const QByteArray &body, QObject *context,
                                            ActiveDomain attempt, const QString &origin,
                                            const OriginCallback &callback, const NetworkResponse &response)
{
    if (isProbeFailure(response)) {
        ActiveDomain target = ActiveDomain::Primary;
        bool failover = false;
        {
            // The lock covers just the decision. Sending and calling back happen without it, so a
            // callback can ask for currentDomainUrl without waiting on this thread's own lock.
            QMutexLocker lock(&mutex);
            failover = tryPrepareFailoverLocked(attempt, &target);
        }
        // The switch of domain has already been made and stays. Without a context there is no
        // resend, and the first failure goes to the callback.
        if (failover && context) {
            const QNetworkRequest resend = resendRequest(request, domainUrl(target));
            qWarning().noquote() << stepLine(Step::RetryOnce, {QStringLiteral("url=") + resend.url().toString()});
            const QPointer<QObject> resendGuard(context);
            // The second answer goes to onResendFinished, which does not send again, so a request
            // goes out twice at most.
            NetworkManager::instance()->postAsync(resend, body, context,
                                                  [this, resendGuard, target, callback](const NetworkResponse &answer) {
                                                      onResendFinished(resendGuard, target, callback, answer);
                                                  });
            // The first failure is not reported; the answer to the resend takes its place.
            return;
        }
    } else if (response.qtError == QNetworkReply::NoError) {
        // An error that is no probe failure, such as a 404 or a cancelled request, reaches the
        // callback without changing the state.
        QMutexLocker lock(&mutex);
        recordSuccessLocked(attempt);
    }
    deliver(context, callback, response, origin);
}

void LaunchDomainManager::onResendFinished(QObject *context, ActiveDomain target, const OriginCallback &callback,
                                           const NetworkResponse &response)
{
    if (response.qtError == QNetworkReply::NoError) {
        QMutexLocker lock(&mutex);
        // The failover has normally opened the window already, and it is not extended here.
        // Another request may have gone back to the primary meanwhile and cleared it, in which
        // case a new one starts. A failed resend leaves the state as the failover set it.
        stickToLocked(target, target == ActiveDomain::Backup && !windowRunningLocked());
    }
    deliver(context, callback, response, domainUrl(target));
}

void LaunchDomainManager::deliver(QObject *context, const OriginCallback &callback, const NetworkResponse &response,
                                  const QString &origin)
{
    // With no write pending the callback runs at once on this thread. Otherwise it takes its turn
    // behind the writes, so a caller acting on the answer does not overtake the saving of the
    // state.
    if (m_writesWaiting.load() == 0) {
        callback(response, origin);
        return;
    }
    // The relay lives on this thread; the writer posts to it once the earlier writes are done,
    // and the context is looked at here, where it lives.
    auto *relay = new QObject;
    const QPointer<QObject> guard(context);
    // A null QPointer cannot tell a context that was never given from one destroyed since. The
    // first case still gets its answer, the second does not.
    const bool hadContext = context != nullptr;
    m_writer->start([relay, guard, hadContext, callback, response, origin] {
        QMetaObject::invokeMethod(
            relay,
            [relay, guard, hadContext, callback, response, origin] {
                relay->deleteLater();
                if (!hadContext || guard)
                    callback(response, origin);
            },
            Qt::QueuedConnection);
    });
}

// The copy keeps the headers, body-independent settings, path and query; only scheme, host and
// port come from the target. If either address is invalid, the request stays as it was.
QNetworkRequest LaunchDomainManager::resendRequest(const QNetworkRequest &request, const QString &targetUrl)
{
    QNetworkRequest resend(request);
    QUrl url = request.url();
    const QUrl target(targetUrl.trimmed());
    if (url.isValid() && target.isValid()) {
        url.setScheme(target.scheme());
        url.setHost(target.host());
        // A target without a port gives -1, which clears the old port, so 8443 from the failed
        // address is not carried over.
        url.setPort(target.port());
        resend.setUrl(url);
    }
    return resend;
}

// Writes target only when it returns true, and by then the state has already moved to the other
// domain. The caller must hold the mutex.
bool LaunchDomainManager::tryPrepareFailoverLocked(ActiveDomain failed, ActiveDomain *target)
{
    const ActiveDomain other = failed == ActiveDomain::Backup ? ActiveDomain::Primary : ActiveDomain::Backup;
    if (!hasDistinctBackup() || domainUrl(other).trimmed().isEmpty())
        return false;
    // A failing backup does not send the launcher back to the primary inside its window.
    if (failed == ActiveDomain::Backup && !probingPrimary)
        return false;
    *target = other;
    // Put together before stickToLocked, which clears the probe flag that the reason depends on.
    QStringList items{QStringLiteral("from=") + domainUrl(failed), QStringLiteral("to=") + domainUrl(other)};
    if (probingPrimary)
        items << QStringLiteral("reason=probe_failed");
    qWarning().noquote() << stepLine(Step::Failover, items);
    // Going to the backup starts a full window from now, also after a failed probe; going to the
    // primary ends it.
    stickToLocked(other, other == ActiveDomain::Backup);
    return true;
}

// A success on the primary ends the use of the backup even inside the window. A success on the
// backup opens a window only when none is running, so steady traffic does not keep pushing back
// the next probe: with an end of 600, a success at 500 leaves 600.
void LaunchDomainManager::recordSuccessLocked(ActiveDomain succeeded)
{
    if (succeeded == ActiveDomain::Primary)
        stickToLocked(ActiveDomain::Primary, false);
    else
        stickToLocked(ActiveDomain::Backup, !windowRunningLocked());
}

bool LaunchDomainManager::windowRunningLocked() const
{
    // The exact opposite of the test in currentDomainUrl; the two have to change together.
    return stickyUntilMs > 0 && m_clock() < stickyUntilMs;
}

// The one place where a running state changes domain or window, so clearing the probe flag and
// saving cannot be forgotten. Staying on the backup without startWindow keeps the old end.
void LaunchDomainManager::stickToLocked(ActiveDomain target, bool startWindow)
{
    const ActiveDomain previous = active;
    active = target;
    probingPrimary = false;
    bool windowStarted = false;
    if (target == ActiveDomain::Backup) {
        if (startWindow) {
            stickyUntilMs = m_clock() + kStickyWindowMs;
            windowStarted = true;
        }
    } else {
        stickyUntilMs = 0;
    }
    if (active != previous) {
        QStringList items{QStringLiteral("from=") + domainUrl(previous), QStringLiteral("to=") + domainUrl(target)};
        if (windowStarted)
            items << QStringLiteral("cooldownMs=%1").arg(kStickyWindowMs);
        qInfo().noquote() << stepLine(target == ActiveDomain::Backup ? Step::SwitchToBackup : Step::SwitchToPrimary,
                                      items);
    }
    // Saved even when the domain is unchanged, since the window's end may have moved.
    saveState();
}

// Called with the mutex held: the writes are queued in the order of the changes.
void LaunchDomainManager::saveState()
{
    if (!hasDistinctBackup())
        return;
    // Raised before the job is queued and lowered after the write, so a deliver that follows on
    // the same thread does not miss this change.
    ++m_writesWaiting;
    // The values are copied while the mutex is held, so the job itself needs no lock and writes
    // the state as it was at this change.
    m_writer->start([this, state = active, until = stickyUntilMs] {
        writeState(m_statePath, state, until);
        --m_writesWaiting;
    });
}

void LaunchDomainManager::writeState(const QString &path, ActiveDomain active, qint64 stickyUntilMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QJsonObject state{{QStringLiteral("active"), QLatin1String(domainName(active))},
                            {QStringLiteral("stickyUntilMs"), stickyUntilMs}};
    // Replaced whole, so a crash while writing never leaves a torn file behind.
    QString error;
    if (!PlatformFiles::replaceFileAtomically(path, QJsonDocument(state).toJson(QJsonDocument::Compact), &error)) {
        // A failed write is only logged; the state in memory goes on being used.
        qWarning().noquote() << stepLine(Step::SaveStateFailed,
                                         {QStringLiteral("path=") + path, QStringLiteral("error=") + error});
    }
}

void LaunchDomainManager::loadState()
{
    // Defaults come first, so each early return below leaves the primary active with no window.
    active = ActiveDomain::Primary;
    stickyUntilMs = 0;
    probingPrimary = false;
    if (!hasDistinctBackup())
        return;
    QFile file(m_statePath);
    // A missing file, as on a first start, is passed over silently, while content that is not a
    // JSON object is logged.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        qWarning().noquote() << stepLine(Step::LoadStateFailed, {QStringLiteral("reason=not_object")});
        return;
    }
    const QJsonObject state = document.object();
    const QJsonValue activeValue = state.value(QLatin1String("active"));
    // Anything but the exact text "backup" counts as the primary.
    active = activeValue.isString() && activeValue.toString() == QLatin1String("backup") ? ActiveDomain::Backup
                                                                                       : ActiveDomain::Primary;
    const QJsonValue until = state.value(QLatin1String("stickyUntilMs"));
    // A missing or non-numeric end becomes 0. With the backup active, that or an end already past
    // makes the first currentDomainUrl probe the primary.
    stickyUntilMs = until.isDouble() ? truncatedMs(until.toDouble()) : 0;
    qInfo().noquote() << stepLine(Step::LoadState, {QStringLiteral("active=") + QLatin1String(domainName(active)),
                                                    QStringLiteral("stickyUntilMs=%1").arg(stickyUntilMs),
                                                    QStringLiteral("current=") + domainUrl(active)});
}

// Takes the same path as the asynchronous calls, so a blocking caller also gets the failover and
// the single resend. The origin of the answer is dropped.
QByteArray LaunchDomainManager::postSync(const QNetworkRequest &request, const QByteArray &body,
                                         QNetworkReply::NetworkError *error, int *httpStatus)
{
    return waitForResponse(
        [&](QObject *context, std::function<void(const NetworkResponse &)> done) {
            postAsyncWithOrigin(request, body, context,
                                [done = std::move(done)](const NetworkResponse &answer, const QString &) { done(answer); });
        },
        error, httpStatus);
}
