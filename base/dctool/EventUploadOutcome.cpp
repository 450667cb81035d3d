/*
 * Decides from an answer's status and body whether an upload was accepted, and asks Qt whether the
 * network is offline. A status that rules out a retry is checked first, then a usable "code" in a
 * JSON object body; the status decides when there is no such code. The reachability work runs on
 * the application's thread: a call from another thread is queued there and waits, so that thread
 * must be running its event loop and must not itself be blocked on the caller.
 */
#include "dctool/EventUploadOutcome.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkInformation>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

QMutex g_probeMutex;
EventUploadOutcome::ReachabilityProbe g_probe;

bool isApplicationThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

void loadBackend()
{
    if (QNetworkInformation::instance())
        return;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        qWarning() << "[DCTracker] QNetworkInformation::loadBackendByFeatures failed";
}

bool notOnline()
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    // Any state but Online counts, Local and Site included; without a loaded backend the answer is
    // false.
    return info && info->reachability() != QNetworkInformation::Reachability::Online;
}

} // namespace

bool EventUploadOutcome::isUnrecoverableHttpStatus(int status)
{
    return status == 510 || status == 240;
}

int EventUploadOutcome::jsonCodeAsInt(const QJsonValue &value, bool *isCode)
{
    bool ok = false;
    int code = 0;
    if (value.isString()) {
        code = value.toString().trimmed().toInt(&ok, 10);
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is tested on the double, before the cast, because converting an out-of-range
        // double to int is undefined: 3.0 gives 3, while 3.5 and 3e9 are no code.
        ok = std::floor(number) == number && number >= std::numeric_limits<int>::min()
             && number <= std::numeric_limits<int>::max();
        code = ok ? int(number) : 0;
    }
    if (isCode)
        *isCode = ok;
    return ok ? code : 0;
}

bool EventUploadOutcome::isUploadSuccessful(int status, const QByteArray &body)
{
    if (isUnrecoverableHttpStatus(status))
        return false;
    const bool statusOk = status >= 200 && status <= 299;
    if (body.isEmpty())
        return statusOk;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject() && doc.object().contains(QStringLiteral("code"))) {
        bool isCode = false;
        const int code = jsonCodeAsInt(doc.object().value(QStringLiteral("code")), &isCode);
        // A usable code outranks the status both ways: 200 with {"code":5} fails, 500 with
        // {"code":"0"} succeeds. With "abc" or null as code the status decides.
        if (isCode)
            return code == 0;
    }
    return statusOk;
}

EventUploadOutcome::Outcome EventUploadOutcome::classifyUploadOutcome(int status, const QByteArray &body)
{
    return {isUploadSuccessful(status, body), isUnrecoverableHttpStatus(status)};
}

void EventUploadOutcome::ensureReachabilityBackendOnMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call
    // here.
    if (isApplicationThread())
        loadBackend();
    else
        QMetaObject::invokeMethod(app, &loadBackend, Qt::BlockingQueuedConnection);
}

bool EventUploadOutcome::isNetworkNotOnline()
{
    {
        // The probe runs with the mutex held, so it must not call setReachabilityProbe itself.
        QMutexLocker lock(&g_probeMutex);
        if (g_probe)
            return g_probe();
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (isApplicationThread())
        return notOnline();
    bool result = false;
    QMetaObject::invokeMethod(app, [&result] { result = notOnline(); }, Qt::BlockingQueuedConnection);
    return result;
}

void EventUploadOutcome::setReachabilityProbe(ReachabilityProbe probe)
{
    QMutexLocker lock(&g_probeMutex);
    g_probe = std::move(probe);
}
