// Small files from the content hosts: fetched as given, or, for a host that serves signed
// addresses only and while the player is logged in, by the address the signing service gives.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "LoginStateSource.h"
#include "NetWork/NetworkManager.h"
#include "NetWork/RequestSourceLog.h"

#include "commontool/CommonSDKTools.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

// Both limits go to setTransferTimeout, which aborts when no bytes move for that long, so a slow
// but steady download can last longer than 8 or 12 seconds.
constexpr int kUnsignedTimeoutMs = 8000;
constexpr int kSignedTimeoutMs = 12000;
// Stands in when signing yields no usable address but reports no error of its own, so
// businessError is never 0 for a signing failure.
constexpr int kSignFailedDefaultCode = 5;

QString logLine(Step step)
{
    return fileDownloadLogLine(step);
}

// Runs work on thread's event loop. A context object made here is moved there first, so the
// post never names an object that another thread might be destroying.
void runOnThread(QThread *thread, std::function<void()> work)
{
    // The relay has no parent because Qt refuses to move an object that has one. Once moved it
    // belongs to the target thread, so the posted lambda deletes it there after the work is done.
    auto *relay = new QObject;
    relay->moveToThread(thread);
    QMetaObject::invokeMethod(
        relay,
        [relay, work = std::move(work)] {
            work();
            delete relay;
        },
        Qt::QueuedConnection);
}

// Builds the response a callback gets when no download was tried. qtError is set to a nonzero
// value so that a plain network-error check catches it, while businessError carries the signing
// error: signError 7 gives 7, signError 0 gives 5.
NetworkResponse signingFailure(int signError)
{
    NetworkResponse response;
    response.qtError = QNetworkReply::UnknownNetworkError;
    response.errorString = QStringLiteral("CDN signed URL request failed");
    response.businessError = signError != 0 ? signError : kSignFailedDefaultCode;
    return response;
}

} // namespace

void NxSDKRequestSourceInfo::DownloadFileWhetherSignOrNot(const QString &traceId, const QString &url, QObject *context,
                                                          NetworkCallback callback, const QString &expectedMd5)
{
    // Signing needs both conditions. A host that wants signed addresses while the player is logged
    // out gets the warning below and is then still asked for the plain address.
    const bool signingConfigured = IsCdnAuthHost(url);
    const LoginState loginState = LoginStateSource::current()->loginState(QString());
    const bool signingEnabled = signingConfigured && loginState == LoginState::LoggedIn;
    const QUrl address(url);
    if (signingConfigured && !signingEnabled) {
        NxSdkTraceLogManager::instance()->beginOperation(TraceLogEnum::LogModule::FileDownload);
        qWarning().noquote() << logLine(Step::DownloadByCorrectUrlFailedUnloggined) << " orgin url " << url
                             << " loginstate: " << int(loginState);
    }
    const bool md5Configured = !expectedMd5.isEmpty();
    qInfo().noquote() << logLine(Step::FileDownload_ModeSelected) << "file download mode"
                      << "host:" << address.host() << "signingConfigured:" << yesNoText(signingConfigured)
                      << "signingEnabled:" << yesNoText(signingEnabled) << "md5Configured:" << yesNoText(md5Configured)
                      << "md5ValidationOnDispatch:" << yesNoText(md5Configured);

    // The target sets both the lifetime and the thread of the request: the callback is meant for
    // its thread, and the paths below drop the work without calling back once it is destroyed.
    QObject *targetObject = context ? context : this;
    const QPointer<QObject> target(targetObject);
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // Addresses come from server replies and manifests: anything but the web is refused here.
        qWarning().noquote() << logLine(Step::DownloadFileFromForbbidenHost) << "refused address scheme:" << scheme;
        // Queued even when the caller is already on the target's thread, so the callback does not
        // run inside this call. If the target is destroyed first, Qt discards the post.
        QMetaObject::invokeMethod(
            targetObject,
            [callback, scheme] {
                NetworkResponse response;
                response.qtError = QNetworkReply::ProtocolUnknownError;
                response.errorString = QStringLiteral("Protocol \"%1\" is unknown").arg(scheme);
                if (callback)
                    callback(response);
            },
            Qt::QueuedConnection);
        return;
    }
    QThread *targetThread = targetObject->thread();
    if (!signingEnabled) {
        // The network manager answers on the thread that asks: ask on the target's.
        auto fetch = [address, target, expectedMd5, traceId, callback = std::move(callback)]() mutable {
            // Checked on the target's own thread, where a posted fetch may arrive after the target
            // has gone.
            if (target.isNull())
                return;
            QNetworkRequest request(address);
            request.setTransferTimeout(kUnsignedTimeoutMs);
            NetworkManager::instance()->get(request, target.data(), std::move(callback), expectedMd5, traceId);
        };
        if (QThread::currentThread() == targetThread)
            fetch();
        else
            runOnThread(targetThread, std::move(fetch));
        return;
    }
    // The signing call hands back its result directly and holds its thread until then, so it runs
    // on the pool instead of the caller's thread.
    QThreadPool::globalInstance()->start([this, url, target, targetThread, expectedMd5, traceId,
                                          callback = std::move(callback)]() mutable {
        int signError = 0;
        const QList<QString> signedUrls = GetSignedUrlCommonSync({url}, signError);
        // Spares a useless post. The target can still be destroyed after this test, which is why
        // the posted lambda tests again on the target's thread.
        if (target.isNull()) {
            qWarning().noquote() << logLine(Step::GetSignUrl_TargetDestroyed)
                                 << "sign URL result ignored: target is destroyed";
            return;
        }
        runOnThread(targetThread, [url, target, signedUrls, signError, expectedMd5, traceId,
                                   callback = std::move(callback)]() mutable {
            if (target.isNull())
                return;
            // Getting the same address back counts as a failure, just like an empty list: the
            // plain address is not fetched in its place, and the callback receives signingFailure
            // instead.
            if (signedUrls.isEmpty() || signedUrls.first() == url) {
                qWarning().noquote() << logLine(Step::GetSignUrl_Failed) << " signError " << signError;
                if (callback)
                    callback(signingFailure(signError));
                return;
            }
            const QUrl signedAddress(signedUrls.first());
            qInfo().noquote() << logLine(Step::GetSignUrl_Success) << "signed URL acquired"
                              << "host:" << signedAddress.host() << "md5ValidationEnabled:" << yesNoText(!expectedMd5.isEmpty());
            QNetworkRequest request(signedAddress);
            request.setRawHeader("sdk-appid", "veld");
            request.setRawHeader("sdk-udid", CommonSDKTools::udid().toLocal8Bit());
            // The time spent on signing is not part of this limit, which starts with the download
            // itself.
            request.setTransferTimeout(kSignedTimeoutMs);
            NetworkManager::instance()->get(request, target.data(), std::move(callback), expectedMd5, traceId);
        });
    });
}
