// The device check before a download, an update or a start: the free-space pre-check on a
// worker, the hardware description posted to "/api/v2/gpu/check", the evaluation of the answer
// (hardware advisory, BIOS and driver steps) and the login gate that ends it.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "NetWork/AdvisoryDialogFactory.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/RequestSourceLog.h"
#include "NetWork/RequestSourceNotices.h"
#include "NxSDKTools/NxSDKTools.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Report/DownloadEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformFiles.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"
#include "translation/TranslationManager.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kDeviceCheckPath = QStringLiteral("/api/v2/gpu/check");
const QString kSubCategory = QStringLiteral("checkgpu");
// Handed to setTransferTimeout, so the request is aborted when no data moves for 8 seconds.
constexpr int kDeviceCheckTimeoutMs = 8000;
// Kept in decimal but shown to the player in upper-case hexadecimal: 299 is 18 * 16 + 11, which
// gives "12B".
constexpr int kRecommendedMicrocode = 299;

QString globalText(const char *key)
{
    return TranslationManager::instance()->translate(QString::fromLatin1(key), QStringLiteral("Global"));
}

// The network errors whose dialog asks the player to check the network.
bool isNetworkFailure(int qtError)
{
    // Compared one by one, not as a range: 4 asks the player to check the network, while 5 gets
    // the text about trying later or contacting support.
    static const QList<int> errors{1, 2, 3, 4, 7, 8, 101, 102, 104};
    return errors.contains(qtError);
}

// The login gate's action name for the state the player clicked in.
QString gateActionName(GameResourceState clicked)
{
    switch (clicked) {
    case StartGame:
        return QStringLiteral("strat_game");
    case GetGame:
        return QStringLiteral("get_download");
    case GameDownloadContinue:
        return QStringLiteral("continue_download");
    case UpdateGame:
        return QStringLiteral("update_download");
    // A check begun from a state not listed above goes to the login gate with an empty action
    // name.
    default:
        return QString();
    }
}

void feed(GameEventSink &events, UpdateEvent event, const QString &traceId)
{
    events.processEvent(event, traceId);
}

// Asked again after each wait for the login gate. The state may have moved on meanwhile, and a
// late result must not feed an event into a state that no longer expects it.
bool stillChecking(const GameStateSource &game)
{
    return game.currentGameResourceState() == DeviceValidChecking;
}

} // namespace

// Builds the plain JSON that is encrypted later. The names of several graphics cards share one
// field, so cards A and B are sent as "A;B".
QByteArray NxSDKRequestSourceInfo::deviceCheckRequestBody()
{
    GpuDriverChecker *gpus = GpuDriverChecker::instance();
    QStringList names;
    for (const GpuInfo &gpu : gpus->getAllGpus(true))
        names.append(gpu.name);
    // The driver list is turned into JSON text first and put into the body as a string, so the
    // receiver has to parse that field a second time.
    const QString gpuDriverInfo =
        QString::fromUtf8(QJsonDocument(gpus->getAllGpusInfoList(true)).toJson(QJsonDocument::Compact));
    const QJsonObject body{{QStringLiteral("appId"), QStringLiteral("veld")},
                           {QStringLiteral("gpuInfo"), names.join(QLatin1Char(';'))},
                           {QStringLiteral("gpuDriverInfo"), gpuDriverInfo},
                           {QStringLiteral("biosInfo"), NxSDKTools::biosInfoJson()},
                           {QStringLiteral("cpuInfo"), CommonSDKTools::cpuabi()},
                           {QStringLiteral("ram"), NxSDKTools::totalMemoryMBText()},
                           {QStringLiteral("launchId"), CommonSDKTools::launchId()},
                           {QStringLiteral("launchPlatform"), QStringLiteral("official")},
                           {QStringLiteral("clientIp"), CommonSDKTools::userip()}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// Without notices: no window is shown, and each advisory counts as dismissed at once.
class NoAdvisories final : public AdvisoryDialogFactory
{
public:
    // The closed callback is what carries the check on to the BIOS step, so it has to run even
    // though no dialog appears. The test guards against an empty std::function, whose call would
    // throw.
    void showDeviceCheckDialog(QWidget *, QObject *, std::function<void()> closed) override
    {
        if (closed)
            closed();
    }
    // Both callbacks run, continued first. It starts the driver step, and closed then asks for the
    // BIOS layer.
    void showBiosCheckDialog(const QString &, const QString &, QWidget *, QObject *, std::function<void()> continued,
                             std::function<void()> closed) override
    {
        if (continued)
            continued();
        if (closed)
            closed();
    }
    void showGpuDriverTipDialog(const QString &, const QString &, const QString &, const QString &, QWidget *,
                                QObject *, std::function<void()> continued) override
    {
        if (continued)
            continued();
    }
};

} // namespace

AdvisoryDialogFactory &NxSDKRequestSourceInfo::advisories() const
{
    if (collaborators.advisories)
        return *collaborators.advisories;
    if (notices)
        return notices->advisories();
    // One object serves all clients, which works because it holds no state.
    static NoAdvisories none;
    return none;
}

// Has two stages. With async true it only measures the free space, and onDeviceSpaceMeasured then
// calls it again with false to ask the server. Calling it with false directly skips the space
// check; tipKind matters only for the message about missing space.
void NxSDKRequestSourceInfo::checkDeviceValid(bool async, int tipKind, const QString &traceId)
{
    if (async) {
        checkDeviceSpace(tipKind, traceId);
        return;
    }
    const DeviceCheckPost prepared = prepareDeviceCheckPost(traceId, true);
    if (!prepared.post.ok) {
        qCritical().noquote() << requestSourceLogLine(Step::CheckDeviceValid_Failed, traceId)
                              << "checkGPUValid encrypt/sign failed:" << prepared.post.errorCode;
        // Nothing was sent, so no reply will ever come. The event has to be fed here or the state
        // would stay at checking.
        feed(*gameEvents(), DeviceValidCheckFailed, traceId);
        return;
    }
    reportDownloadEvent(QStringLiteral("request"), kSubCategory);
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    // The timestamp and nonce of this very request travel with the callback, because the reply can
    // only be decrypted with them. The guard covers a client deleted while the request is under
    // way.
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, traceId, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (guard)
                              guard->OnCheckDeviceValid(response, traceId, timestamp, nonce);
                      });
}

// Prepares the request and its encrypted body without sending anything. The plain text stays in
// body, while post.body is what goes out, together with the timestamp and nonce needed for the
// reply.
NxSDKRequestSourceInfo::DeviceCheckPost NxSDKRequestSourceInfo::prepareDeviceCheckPost(const QString &traceId,
                                                                                      bool logged)
{
    DeviceCheckPost prepared;
    const QString url = domains.currentDomainUrl() + kDeviceCheckPath;
    prepared.request.setUrl(QUrl(url));
    prepared.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    NxSDKTools::setCommonRequestHeaders(prepared.request);
    prepared.request.setRawHeader("sdk-udid", CommonSDKTools::udid().toLocal8Bit());
    prepared.request.setTransferTimeout(kDeviceCheckTimeoutMs);
    prepared.body = deviceCheckRequestBody();
    if (logged)
        qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_PostData, traceId) << "checkGPUValid: baseurl:" << url
                          << " data: " << QString::fromUtf8(prepared.body);
    // Comes after the URL, the headers and the plain body are set, since it takes the request as
    // well as the body. The result is not checked here; the caller must look at post.ok.
    prepared.post = NxSDKTools::prepareTovEncryptedPost(prepared.request, prepared.body, crypto);
    return prepared;
}

// Only the folder and its volume are touched off the GUI thread. The outcome comes back
// through the worker's finished signal, queued on the client, so a client deleted meanwhile
// hears nothing and the worker never touches it.
void NxSDKRequestSourceInfo::checkDeviceSpace(int tipKind, const QString &traceId)
{
    // The paths and the needed size are read before the worker starts, so the worker holds copies
    // and asks neither the game state nor the client.
    const QString root = gameState()->veldmarkPath();
    const QString contextRoot = gameState()->installRootPath();
    const qint64 required = spaceNeededFor(getGameDataInfo().downloadInfo.totalBytes);
    // Shared between the worker and the finished handlers, so it outlives this method. The worker
    // writes it and the client reads it only after finished, so the two never touch it at the same
    // time.
    const auto enough = std::make_shared<bool>(false);
    QThread *worker = QThread::create([enough, root, contextRoot, required, traceId] {
        // The folder is created first, because before a first install it may not exist yet and the
        // free space is asked for this path.
        QDir().mkpath(root);
        const qint64 available = PlatformFiles::freeBytes(root);
        qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid, traceId) << "installpath:" << root
                          << "installSpace:" << required << "availableSpace" << available;
        *enough = PlatformFiles::hasRoomFor(available, required);
        if (!*enough)
            qWarning().noquote() << requestSourceLogLine(Step::CheckDeviceValid_Failed, traceId)
                                 << "refuse download because veldmarkrPath " << contextRoot << " has on disk space";
    });
    connect(worker, &QThread::finished, this, [this, enough, tipKind, traceId] {
        // Puts the outcome on a fresh turn of the event loop, so the dialog or the request that
        // follows does not run inside the finished handler.
        QTimer::singleShot(0, this, [this, enough, tipKind, traceId] { onDeviceSpaceMeasured(*enough, tipKind, traceId); });
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Second half of the space check. Enough room leads to the server stage; too little ends the check
// with a message and the failed event.
void NxSDKRequestSourceInfo::onDeviceSpaceMeasured(bool enough, int tipKind, const QString &traceId)
{
    if (enough) {
        qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_SpaceSuccess, traceId)
                          << "check space success,next server check";
        checkDeviceValid(false, tipKind, traceId);
        return;
    }
    // InsufficientSpace asks the player to free space or choose another folder. The other kinds
    // get only the short text that the disk is running low.
    const QString message = tipKind == InsufficientSpace
                                ? globalText("The current disk space is insufficient. Please clean up the disk space "
                                             "or uninstall the game then choose another installation directory")
                                : globalText("The game is running low on disk space");
    showErrorThenProcessEvent(message, DeviceValidCheckFailed, traceId);
}

// Takes the reply through its hurdles in order: transport, JSON object, the server's code,
// decryption. The first that fails ends the check through failDeviceCheckReply, and the reported
// code tells which it was: 96, 97, the server's own code or 95.
void NxSDKRequestSourceInfo::OnCheckDeviceValid(const NetworkResponse &response, const QString &traceId,
                                                const QString &timestamp, const QString &nonce)
{
    const QString failed = requestSourceLogLine(Step::CheckDeviceValid_Failed, traceId);
    const QString body = QString::fromUtf8(response.body);
    if (response.qtError != 0) {
        qCritical().noquote() << failed << "device check failed, error:" << response.errorString
                              << response.qtError + 20;
        // The player sees the Qt error moved up by 20, while the report keeps the raw number.
        // Error 4 is shown as "(-24)" with the text about the network, and 4 is reported next to
        // 96.
        failDeviceCheckReply(response.qtError + 20, isNetworkFailure(response.qtError), false, 96, response.qtError,
                             traceId);
        return;
    }
    qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_Responded, traceId) << "response:" << body;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        qWarning().noquote() << failed << "device check failed because response is not json format"
                             << "response:" << body;
        failDeviceCheckReply(3, false, false, 97, QVariant(), traceId);
        return;
    }
    const QJsonObject reply = document.object();
    // toInt gives 0 for a missing or non-numeric code, so such a reply goes on to the decryption
    // and must still yield a payload there.
    const int code = reply.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        qWarning().noquote() << failed << "device check failed because code is not 0, code:" << code
                             << "response:" << body;
        failDeviceCheckReply(4, false, true, code, QVariant(), traceId);
        return;
    }
    int cryptoError = 0;
    // Uses the values of the request that this reply answers. An empty payload is the sign of
    // failure; the crypto error goes only into the log.
    const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &cryptoError);
    if (payload.isEmpty()) {
        qWarning().noquote() << failed << "device check decrypt/verify failed:" << cryptoError << "response:" << body;
        failDeviceCheckReply(3, false, false, 95, QVariant(), traceId);
        return;
    }
    analysisCheckGpuInfo(QString::fromUtf8(payload), traceId);
    // Code 0 reports that the reply could be read, not that the device passed. The analysis above
    // may have ended in a failed check all the same.
    reportRequestCallback(kSubCategory, 0);
}

// Common end of an unusable reply: report, dialog, failed event. Without a window the dialog is
// left out, but the report and the event still go out, so the state machine always hears of the
// failure.
void NxSDKRequestSourceInfo::failDeviceCheckReply(int shownCode, bool networkFailure, bool rejected,
                                                  const QVariant &code, const QVariant &qtCode,
                                                  const QString &traceId)
{
    reportRequestCallback(kSubCategory, code, qtCode);
    // A shownCode of 3 becomes "(-3)". For a rejected reply shownCode is not used at all.
    if (noticeWindow()) {
        // The server's own code is reported; the player sees the fixed rejection suffix.
        const QString suffix = rejected ? QStringLiteral("(- 4 ) ") : QStringLiteral("(-%1)").arg(shownCode);
        const QString message = networkFailure ? tr("Please check network and then retry")
                                               : tr("Please try again later or contact support.");
        notices->showErrorAndWait(true, tr("Configuration retrieval failed"), message, {suffix}, false);
    }
    feed(*gameEvents(), DeviceValidCheckFailed, traceId);
}

// Starts the chain of hardware, BIOS, driver and login steps. Missing hardware requirements only
// advise: the player sees a dialog and the chain goes on. Only an unreadable answer fails the
// check here.
void NxSDKRequestSourceInfo::analysisCheckGpuInfo(const QString &info, const QString &traceId)
{
    qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_AnalysisGpuInfo, traceId) << " start analysis gpu info:"
                      << info;
    const QJsonDocument document = QJsonDocument::fromJson(info.toUtf8());
    if (!document.isObject()) {
        qCritical().noquote() << requestSourceLogLine(Step::CheckDeviceValid_Failed, traceId) << " response info error, info: "
                              << info;
        feed(*gameEvents(), DeviceValidCheckFailed, traceId);
        return;
    }
    const QJsonObject result = document.object();
    const QJsonValue pass = result.value(QStringLiteral("pass"));
    const QString line = requestSourceLogLine(Step::CheckDeviceValid_AnalysisGpuInfo, traceId);
    // Asked before toBool, which would read a missing flag as false and show the hardware advisory
    // for an answer that says nothing about the hardware.
    if (!pass.isBool()) {
        qWarning().noquote() << line << "gpu check response missing pass flags";
        showErrorThenProcessEvent(globalText("Invalid response. Please try again later."), DeviceValidCheckFailed,
                                  traceId);
        return;
    }
    if (pass.toBool()) {
        qInfo().noquote() << line << "hardware server flags met, skip advisory dialog";
        runBiosCheckStep(result, traceId);
        return;
    }
    // These three flags go only into the log lines; the dialog does not receive them.
    const bool gpuPass = result.value(QStringLiteral("gpuPass")).toBool();
    const bool cpuPass = result.value(QStringLiteral("cpuPass")).toBool();
    const bool ramPass = result.value(QStringLiteral("ramPass")).toBool();
    if (hardwareAdvisoryShown) {
        qInfo().noquote() << line << "skip hardware advisory dialog, already shown this session, gpuPass:" << gpuPass
                          << "cpuPass:" << cpuPass << "ramPass:" << ramPass;
        runBiosCheckStep(result, traceId);
        return;
    }
    // Set before the dialog opens, so a second check arriving while it is still open does not show
    // another one.
    hardwareAdvisoryShown = true;
    qInfo().noquote() << line << "show hardware advisory dialog (non-blocking), gpuPass:" << gpuPass
                      << "cpuPass:" << cpuPass << "ramPass:" << ramPass;
    // The chain waits here until the dialog is closed. The result is captured by value, as the
    // local object is gone by then.
    advisories().showDeviceCheckDialog(noticeWindow(), this, [this, result, traceId] {
        qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_AnalysisGpuInfo, traceId)
                          << "hardware advisory dialog closed, continue device check flow";
        runBiosCheckStep(result, traceId);
    });
}

// An unaffected processor clears the remembered finding and goes straight on. An affected one is
// remembered, and how it is announced depends on whether the finding was known before.
void NxSDKRequestSourceInfo::runBiosCheckStep(const QJsonObject &result, const QString &traceId)
{
    if (!CpuInfo().IsAffectedCPU()) {
        clearBiosCheckState();
        runDriverCheckStep(result, traceId);
        return;
    }
    const QString revision = QString::number(kRecommendedMicrocode, 16).toUpper();
    const QString guideUrl = result.value(QStringLiteral("biosGuideUrl")).toString();
    // Has to be read before the lines below record the finding. Read afterwards it would always be
    // true, and the full dialog would never appear.
    const bool known = biosCheckFailed || settings().isBiosCheckFailed();
    biosCheckFailed = true;
    biosGuideUrl = guideUrl;
    settings().setBiosCheckState(true, guideUrl, settings().language());
    // A finding already known, from this client or from the settings, gets the layer in place of
    // the dialog, and the driver step does not wait for the player.
    if (known) {
        tryShowBiosCheckLayer();
        runDriverCheckStep(result, traceId);
        return;
    }
    // On the first finding the driver step hangs on the continued callback, so the chain rests
    // until the dialog calls it. The closed callback only asks for the layer and does not move the
    // check on.
    advisories().showBiosCheckDialog(
        revision, guideUrl, noticeWindow(), this, [this, result, traceId] { runDriverCheckStep(result, traceId); },
        [this] { tryShowBiosCheckLayer(); });
}

void NxSDKRequestSourceInfo::runDriverCheckStep(const QJsonObject &result, const QString &traceId)
{
    const QString key = QStringLiteral("enableDriverCheck");
    // A missing key counts as enabled: an empty result still runs the driver check, while
    // "enableDriverCheck": false skips it. A value that is not a boolean reads as false and skips
    // it too.
    if (result.contains(key) && !result.value(key).toBool()) {
        qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_AnalysisGpuInfo, traceId)
                          << " enableDriverCheck=false, skip local gpu driver version check";
        finishDeviceCheck(traceId);
        return;
    }
    // The tip receives the rest of the chain as its callback and is responsible for going on to
    // finishDeviceCheck.
    tryShowGpuDriverRecommendTip(result, traceId, [this, traceId] { finishDeviceCheck(traceId); });
}

// Last step of the chain, reached with or without a driver check. It hands over to the login gate
// once, and the gate's answer decides between the succeeded and the failed event.
void NxSDKRequestSourceInfo::finishDeviceCheck(const QString &traceId)
{
    qInfo().noquote() << requestSourceLogLine(Step::CheckDeviceValid_Success, traceId) << " device check pass";
    if (deviceLoginCheckRunning) {
        qWarning().noquote() << "[NxSDKRequestSourceInfo] duplicate device login check ignored";
        return;
    }
    // The dialogs before this step can stay open for long. If the state has left checking
    // meanwhile, the result belongs to a check that is over.
    if (!stillChecking(*gameState())) {
        qWarning().noquote() << "[NxSDKRequestSourceInfo] stale device check result ignored";
        return;
    }
    // Set before the gate is called, as its callbacks clear the flag. If one ran at once and the
    // flag were set afterwards, it would stay on and later checks would be ignored as duplicates.
    deviceLoginCheckRunning = true;
    // The current state is checking, so the action comes from the state before it: a click on
    // UpdateGame gives "update_download".
    const QString action = gateActionName(gameState()->statebeforeDeviceChecking());
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    LoginStateSource::current()->keyActionLoginCheck(
        noticeWindow(), action,
        [guard, traceId] {
            if (!guard)
                return;
            // Cleared before the state is tested, so that a stale answer does not block the next
            // check.
            guard->deviceLoginCheckRunning = false;
            const std::shared_ptr<GameStateSource> game = guard->gameState();
            if (!stillChecking(*game))
                return;
            feed(*guard->gameEvents(), DeviceValidCheckSucceed, traceId);
            // Read again after the event, because processing it may change the state. The fetch
            // starts only if the event led to ResourceFetching.
            if (game->currentGameResourceState() == ResourceFetching)
                guard->FetchingGameResourceV6(traceId);
        },
        [guard, traceId] {
            if (!guard)
                return;
            guard->deviceLoginCheckRunning = false;
            const std::shared_ptr<GameStateSource> game = guard->gameState();
            // A login that was refused or given up counts as a failed check, but only while the
            // check is still the current state.
            if (stillChecking(*game))
                feed(*guard->gameEvents(), DeviceValidCheckFailed, traceId);
        },
        traceId);
}
