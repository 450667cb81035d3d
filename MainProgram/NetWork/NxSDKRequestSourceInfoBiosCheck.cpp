// The BIOS check's state (kept in "app.conf.dat" through the settings store, shown as the home
// page's advisory layer) with the refresh of its guide address, and the graphics driver tip of
// a passed device check.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "NetWork/AdvisoryDialogFactory.h"
#include "NetWork/BiosLayerPage.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/RequestSourceLog.h"
#include "NetWork/RequestSourceNotices.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Setting/NxSDKSetting.h"

#include "log/NxSdkTraceLogManager.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kTag = QStringLiteral("[NxSDKRequestSourceInfo] ");

QString tipLine(const QString &traceId)
{
    return requestSourceLogLine(Step::CheckDeviceValid_AnalysisGpuInfo, traceId);
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Without notices there is no home page to hold the layer.
class NoBiosLayer final : public BiosLayerPage
{
public:
    void showBiosCheckLayer(QWidget *, const QString &) override {}
    void hideBiosCheckLayer(QWidget *) override {}
    void updateBiosGuideUrl(QWidget *, const QString &) override {}
};

} // namespace

// Picks the layer in order: the injected collaborator, then the one from the notices, then a
// shared layer that does nothing. Callers therefore get a reference in each case and need no test
// of their own.
BiosLayerPage &NxSDKRequestSourceInfo::biosLayer() const
{
    if (collaborators.biosLayer)
        return *collaborators.biosLayer;
    if (notices)
        return notices->biosLayer();
    static NoBiosLayer none;
    return none;
}

// Restores a failed BIOS check from the settings. The three session flags are reset before the
// early return, so a layer or tip dismissed earlier may appear again. The saved guide URL is put
// in place at once and stays there while a refresh runs.
void NxSDKRequestSourceInfo::restoreBiosCheckStateFromConfig()
{
    biosCheckLayerClosed = false;
    gpuDriverTipDismissed = false;
    hardwareAdvisoryShown = false;
    if (!settings().isBiosCheckFailed())
        return;
    biosCheckFailed = true;
    biosGuideUrl = settings().biosCheckGuideUrl();
    // The CPU is checked again locally, as the saved failure may no longer hold; a pass clears
    // memory and settings and skips the request.
    if (!CpuInfo().IsAffectedCPU()) {
        qInfo().noquote() << kTag + "startup BIOS recheck passed (IsAffectedCPU=false), clear overlay state";
        clearBiosCheckState();
        return;
    }
    const QString savedLang = settings().biosCheckGuideUrlLang();
    const QString currentLang = settings().language();
    // The saved URL belongs to the language it was stored with: saved "en" with current "en" keeps
    // it, while "en" with "de", or no saved language, asks for a new one.
    if (!savedLang.isEmpty() && savedLang == currentLang)
        return;
    qInfo().noquote() << kTag + "refresh biosGuideUrl on startup, savedLang=" << savedLang
                      << "currentLang=" << currentLang;
    // The zero timer runs the request from the event loop after the caller has returned, and with
    // this as context it is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { refreshBiosGuideUrl(); });
}

// Resets the in-memory state, the saved state and the visible layer together; leaving the settings
// out would bring the failure back on the next restore.
void NxSDKRequestSourceInfo::clearBiosCheckState()
{
    biosCheckFailed = false;
    biosGuideUrl.clear();
    settings().setBiosCheckState(false, QString(), QString());
    biosLayer().hideBiosCheckLayer(noticeWindow());
}

void NxSDKRequestSourceInfo::tryShowBiosCheckLayer()
{
    if (biosCheckFailed && !biosCheckLayerClosed && noticeWindow())
        biosLayer().showBiosCheckLayer(noticeWindow(), biosGuideUrl);
}

void NxSDKRequestSourceInfo::onBiosCheckLayerClosed()
{
    // Only this flag changes and it is not saved: the failure itself stays, and the layer can
    // return once restoreBiosCheckStateFromConfig has reset the flag.
    biosCheckLayerClosed = true;
}

void NxSDKRequestSourceInfo::refreshBiosGuideUrl()
{
    // Tested again because the state may have been cleared between the timer's start and its
    // firing.
    if (!biosCheckFailed)
        return;
    const DeviceCheckPost prepared = prepareDeviceCheckPost(QString(), false);
    if (!prepared.post.ok) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl encrypt/sign failed:" << prepared.post.errorCode;
        return;
    }
    // The guard turns null when the object is destroyed, so a late reply is ignored. The timestamp
    // and nonce of this request travel with the callback because decryptReplyPayload takes them
    // along with the reply.
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (guard)
                              guard->onRefreshBiosGuideUrlFinished(response, timestamp, nonce);
                      });
}

// Takes the reply through transport error, JSON shape, code and decryption in that order. A
// failure at any of them logs and returns, so the earlier guide URL stays in memory and in the
// settings.
void NxSDKRequestSourceInfo::onRefreshBiosGuideUrlFinished(const NetworkResponse &response, const QString &timestamp,
                                                           const QString &nonce)
{
    const QString body = QString::fromUtf8(response.body);
    if (response.qtError != 0) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl failed:" << response.errorString;
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl invalid response:" << body;
        return;
    }
    const QJsonObject reply = document.object();
    if (reply.value(QStringLiteral("code")).toInt() != 0) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl code != 0, response:" << body;
        return;
    }
    int cryptoError = 0;
    const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &cryptoError);
    if (payload.isEmpty()) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl decrypt/verify failed:" << cryptoError
                             << "response:" << body;
        return;
    }
    applyBiosGuideUrlFromGpuCheckInfo(QString::fromUtf8(payload));
}

// Acts only on a result with pass true and a non-empty biosGuideUrl, and saves the URL with the
// current language so that the next restore can compare it. Any other result changes nothing, so
// it does not clear an earlier failure either.
void NxSDKRequestSourceInfo::applyBiosGuideUrlFromGpuCheckInfo(const QString &info)
{
    const QJsonDocument document = QJsonDocument::fromJson(info.toUtf8());
    if (!document.isObject()) {
        qWarning().noquote() << kTag + "refreshBiosGuideUrl invalid info:" << info;
        return;
    }
    const QJsonObject result = document.object();
    const QJsonValue url = result.value(QStringLiteral("biosGuideUrl"));
    if (!result.value(QStringLiteral("pass")).toBool() || !url.isString() || url.toString().isEmpty())
        return;
    biosCheckFailed = true;
    biosGuideUrl = url.toString();
    settings().setBiosCheckState(true, biosGuideUrl, settings().language());
    biosLayer().updateBiosGuideUrl(noticeWindow(), biosGuideUrl);
}

// Finds the first adapter whose description contains the model, ignoring case: "model x" matches
// "Vendor Model X". No match gives an empty string, as does a match without a version, and the tip
// is skipped for both.
QString NxSDKRequestSourceInfo::localGpuDriverVersion(const QString &model)
{
    const QString wanted = model.trimmed();
    for (const QJsonValue &item : GpuDriverChecker::instance()->getAllGpusInfoList(true)) {
        if (!item.isObject())
            continue;
        const QJsonObject gpu = item.toObject();
        if (gpu.value(QStringLiteral("driver_desc")).toString().trimmed().contains(wanted, Qt::CaseInsensitive))
            return gpu.value(QStringLiteral("driver_version")).toString().trimmed();
    }
    return QString();
}

// Shows the tip if needed and then continues with next. The skipping paths call next before
// returning and the dialog path hands it to the callback, so a new early return must call it too
// or the caller's sequence stops. next must hold a function, since calling an empty one throws.
void NxSDKRequestSourceInfo::tryShowGpuDriverRecommendTip(const QJsonObject &result, const QString &traceId,
                                                          std::function<void()> next)
{
    qInfo().noquote() << tipLine(traceId) << " try to show gpu driver recommand tip ";
    if (gpuDriverTipDismissed) {
        qInfo().noquote() << kTag + "skip gpu driver recommend tip, dismissed earlier this session";
        next();
        return;
    }
    const QString minimum = result.value(QStringLiteral("minGpuDriverVersion")).toString().trimmed();
    QString recommended = result.value(QStringLiteral("recommendedGpuDriverVersion")).toString().trimmed();
    if (recommended.isEmpty())
        recommended = minimum;
    if (recommended.isEmpty()) {
        qWarning().noquote() << tipLine(traceId)
                             << "skip gpu driver recommend tip, no recommended or min driver version in response";
        next();
        return;
    }
    const QString model = result.value(QStringLiteral("gpuRawModel")).toString();
    const QString local = localGpuDriverVersion(model);
    if (local.isEmpty()) {
        qWarning().noquote() << kTag + " skip gpu driver recommend tip, local driver version not found, gpuRawModel:"
                             << model;
        next();
        return;
    }
    // Both thresholds count, as the minimum may be above the recommendation. With minimum 500 and
    // recommendation 520, a local 510 shows the tip and 530 skips it; with minimum 540, 530 shows
    // it although it meets 520.
    const bool belowMinimum = !minimum.isEmpty() && !NxSDKTools::isVersionAtLeast(local, minimum);
    if (!belowMinimum && NxSDKTools::isVersionAtLeast(local, recommended)) {
        qInfo().noquote() << kTag + " skip gpu driver recommend tip, driver version meets threshold"
                          << "current:" << local << "min:" << orDash(minimum) << "recommend:" << recommended;
        next();
        return;
    }
    qInfo().noquote() << kTag + " show gpu driver recommend tip" << "current:" << local << "recommend:" << recommended
                      << "min:" << orDash(minimum);
    const QString guideUrl = result.value(QStringLiteral("gpuDriverGuideUrl")).toString().trimmed();
    advisories().showGpuDriverTipDialog(model, local, recommended, guideUrl, noticeWindow(), this,
                                        [this, next] {
                                            // Set before next runs, so that if next leads back
                                            // here the tip is skipped.
                                            gpuDriverTipDismissed = true;
                                            next();
                                        });
}
