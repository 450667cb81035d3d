// The start of the game client: its launch data in a fresh shared-memory block, its command
// line and environment, the crash monitor beside it, and what its start, errors and end lead to.
#include "Game/View/gamecontrollerwidget.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "NetWork/OpenApiAes.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"
#include "Setting/NxSDKSetting.h"

#include "KiteSmallInformationDialog.h"
#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/RegistryKey.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <stdexcept>

using kite_components::KiteSmallInformationDialog;
using Step = TraceLogEnum::GameControllerWidgetStep;

namespace {

const char kTag[] = "[GameControllerWidget]";

// Callers without a trace id, such as the handlers of the process's end, leave it empty, and the
// empty id is passed on as it is.
QString prefix(Step step, const QString &traceId = QString())
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameControllerWidget, step,
                                                                 traceId);
}

// The click id of the uninstall entry, read once per launcher process.
QString clickId()
{
    static const QString id = CommonSDKTools::uninstallRegistry().value(QStringLiteral("click_id")).toString();
    return id;
}

// Turns an encryption exception into an empty string, so a failure has to be noticed by the
// emptiness of the result. writeLaunchPayload does this and refuses an empty text.
QString encrypted(const QByteArray &plain)
{
    try {
        return QString::fromStdString(openApiAes().encrypt(plain.toStdString()));
    } catch (const std::exception &error) {
        qCritical().noquote() << kTag << "launch data encryption failed:" << error.what();
        return {};
    }
}

// Names of launch parameters whose values stay out of the log.
bool isSecretName(const QString &name)
{
    // Matches anywhere in the name and in any letter case, so both "Ticket" and "LoginToken" count
    // as secret. "Key" is compared whole and case-sensitively instead, because as a pattern it
    // would also hide harmless names such as "Keyboard".
    static const QRegularExpression secret(QStringLiteral("PASSWORD|TOKEN|TICKET|SECRET"),
                                           QRegularExpression::CaseInsensitiveOption);
    return name == QLatin1String("Key") || secret.match(name).hasMatch();
}

// The temporary QDebug writes into the string and is destroyed at the end of its statement, so the
// text is complete before it is read. QDebug puts a space after what it streams, which trimmed()
// takes off.
QString debugList(const QStringList &list)
{
    QString text;
    QDebug(&text) << list;
    return text.trimmed();
}

} // namespace

// Builds a separate list for the log and leaves the arguments for the client untouched.
// "-Ticket=abc" becomes "-Ticket=***(len=3)": the length remains, so an empty value can still be
// told from a filled one. An argument that is not of the form -name=value is copied as it stands.
QStringList GameControllerWidget::maskSensitiveArgs(const QStringList &arguments)
{
    // The name ends at the first equals sign, so "-Token=a=b" gives the name "Token" and the value
    // "a=b". The dot option lets the value run across line breaks; without it such an argument
    // would not match and would reach the log unmasked.
    static const QRegularExpression option(QStringLiteral("^-([^=]+)=(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QStringList masked;
    for (const QString &argument : arguments) {
        const QRegularExpressionMatch match = option.match(argument);
        if (match.hasMatch() && isSecretName(match.captured(1)))
            masked << QStringLiteral("-%1=***(len=%2)").arg(match.captured(1)).arg(match.captured(2).size());
        else
            masked << argument;
    }
    return masked;
}

// Entry of a start: the client's path is built from the install root, and executeStartGame runs
// only if the file is there. Otherwise the state machine gets ResourceVerifyFailed, the same event
// failStart sends for later failures.
void GameControllerWidget::onStartGameRequested(const QString &traceId)
{
    const QString gamePath = QDir(m_stateSource->installRootPath()).filePath(QLatin1String(programs::kGameClient));
    qInfo().noquote() << kTag << prefix(Step::StartGame_ReceivedSig, traceId)
                      << "recive start game signal, open game exe: " << gamePath;
    if (QFileInfo::exists(gamePath)) {
        executeStartGame(gamePath, traceId);
        return;
    }
    m_events->processEvent(ResourceVerifyFailed, QString());
    qCritical().noquote() << kTag << prefix(Step::StartGame_Failed, traceId) << "game exe not exist ";
}

void GameControllerWidget::failStart()
{
    m_events->processEvent(ResourceVerifyFailed, QString());
}

// Gives every start a block and a name of its own. The name is "Veldmark_" and the 32 hex digits
// of a new UUID, 41 characters in all. The previous block is released first, since the panel holds
// one block and one name at a time.
bool GameControllerWidget::createSharedMemory(int size)
{
    qInfo().noquote() << kTag << " createSharedMemory";
    releaseSharedMemory();
    m_memoryKey = QStringLiteral("%1_%2").arg(QStringLiteral("Veldmark"), QUuid::createUuid().toString(QUuid::Id128));
    SharedMemoryBlock::CreateResult result = m_sharedMemory.create(m_memoryKey, size);
    if (result == SharedMemoryBlock::CreateResult::Created) {
        qInfo().noquote() << kTag << " createSharedMemory success";
        return true;
    }
    // A block of that name is attached and detached once, then creation is tried exactly one more
    // time; a second refusal fails the start.
    if (result == SharedMemoryBlock::CreateResult::AlreadyExists) {
        qWarning().noquote() << "SharedMemory already exists, try attach & detach";
        if (m_sharedMemory.attach(m_memoryKey))
            m_sharedMemory.detach();
        return m_sharedMemory.create(m_memoryKey, size) == SharedMemoryBlock::CreateResult::Created;
    }
    qCritical().noquote() << "Create shared memory failed:" << m_sharedMemory.errorString();
    return false;
}

// Block and name go together, so memoryKey() does not name a block that was given up. It is also
// called when no block is held, as at the first start.
void GameControllerWidget::releaseSharedMemory()
{
    qInfo().noquote() << kTag << "releaseSharedMemory ";
    m_sharedMemory.release();
    m_memoryKey.clear();
}

// Reads the pipe name that prepareIpcPipe published, so it has to run after that call. When the
// pipe could not be made the name is empty, and the field is left out rather than sent blank.
QByteArray GameControllerWidget::launchPayload() const
{
    NxSDKSetting *settings = m_services.settings ? m_services.settings : NxSDKSetting::instance();
    QJsonObject payload;
    payload.insert(QStringLiteral("account"), settings->account());
    payload.insert(QStringLiteral("env"), QStringLiteral("official_global_release"));
    payload.insert(QStringLiteral("Ticket"), NxSDKTools::gameTicketSource());
    payload.insert(QStringLiteral("InstallDir"),
                   QDir::toNativeSeparators(m_stateSource->veldmarkPath() + QStringLiteral("/SDKGamedata/Paks")));
    payload.insert(QStringLiteral("Timestamp"), QDateTime::currentSecsSinceEpoch());
    payload.insert(QStringLiteral("SubPlatform"), CommonSDKTools::SubPlatform());
    payload.insert(QStringLiteral("TrackId"), CommonSDKTools::TrackId());
    payload.insert(QStringLiteral("DeviceUDID"), CommonSDKTools::udid());
    const QString pipeName = ipcPipeName();
    if (!pipeName.isEmpty())
        payload.insert(QStringLiteral("IpcPipeName"), pipeName);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

// Needs the block from createSharedMemory. The size is checked on the encrypted text, not on the
// JSON, because the encrypted text is what gets copied.
bool GameControllerWidget::writeLaunchPayload(const QByteArray &payload)
{
    const QByteArray text = encrypted(payload).toLatin1();
    const qsizetype room = m_sharedMemory.size();
    // A text longer than the block cannot be decrypted from what would fit: the start fails
    // rather than handing the client a cut payload. Exactly the block's size still fits, only
    // without a terminating zero.
    if (text.size() >= room)
        qCritical().noquote() << "[GameControllerWidget] shared memory payload does not fit" << text.size() << room;
    // An empty text means that the encryption failed. With a block of 2048 bytes, a text of 2048
    // is copied and one of 2049 is refused.
    if (text.isEmpty() || text.size() > room) {
        qCritical().noquote() << kTag << prefix(Step::StartGame_Failed) << "launch data of" << text.size()
                              << "bytes left out, block of" << room;
        return false;
    }
    std::memcpy(m_sharedMemory.data(), text.constData(), size_t(text.size()));
    return true;
}

// Prepares a start in a fixed order: old client closed, block created, pipe named, payload
// written, arguments and environment built, process started. The payload contains the pipe name,
// and the arguments contain the block name, so neither can be built earlier.
void GameControllerWidget::executeStartGame(const QString &gamePath, const QString &traceId)
{
    // A value left from an earlier start must not be recorded by onGameStarted as if this start
    // had delivered those parameters.
    m_pendingOneTimeLaunchParamFlag = 0;
    // The old client is closed before the new block exists, because onGameFinished releases
    // whichever block is held when it runs.
    if (m_process->state() != QProcess::NotRunning)
        m_process->close();
    reportAppLifecycleLoadStep(190);
    m_process->setWorkingDirectory(QFileInfo(gamePath).absolutePath());
    if (!createSharedMemory(kSharedMemorySize)) {
        qCritical().noquote() << kTag << prefix(Step::StartGame_Failed, traceId) << "Failed to create shared memory";
        failStart();
        return;
    }
    // The result is not checked: without a pipe the client still starts, only with no pipe name in
    // its payload.
    prepareIpcPipe();
    if (!writeLaunchPayload(launchPayload())) {
        releaseSharedMemory();
        failStart();
        return;
    }
    // The command line carries the encrypted name of the block, while the payload itself stays in
    // shared memory.
    const QString key = encrypted(m_memoryKey.toUtf8());
    NxSdkTraceLogManager::instance()->beginOperation(TraceLogEnum::LogModule::GameControllerWidget, traceId);
    qInfo().noquote() << kTag << prefix(Step::StartGame_RunGame, traceId) << "start game args, gamePath:" << gamePath;
    QStringList arguments{QStringLiteral("-Key=") + key};
    if (!QFileInfo::exists(gamePath)) {
        failStart();
        qCritical().noquote() << kTag << prefix(Step::StartGame_Failed, traceId)
                              << "start game failed, exePath not exist " << gamePath;
        return;
    }
    arguments << QStringLiteral("-ClickId=") + clickId();
    if (!QFileInfo::exists(gamePath)) {
        failStart();
        qCritical().noquote() << " exePath not exist start game failed " << gamePath;
        return;
    }
    m_events->processEvent(ResourceVerifySucceed, QString());
    launchGameCrashMonitor();
    appendLaunchParams(arguments);
    qInfo().noquote() << kTag << prefix(Step::StartGame_RunGame_Args, traceId) << "start game args:"
                      << debugList(maskSensitiveArgs(arguments));
    // setProcessEnvironment replaces the whole environment, so the copy starts from the launcher's
    // own; a set holding just the new variable would take PATH and the rest from the client.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString launcherDir = QDir::toNativeSeparators(PlatformPaths::programDir());
    environment.insert(QStringLiteral("NXSDK_LAUNCHER_DIR"), launcherDir);
    m_process->setProcessEnvironment(environment);
    qInfo().noquote() << "[GameControllerWidget] NXSDK_LAUNCHER_DIR=" << launcherDir;
    // Returns before the outcome is known. onGameStarted or onProcessError carries on from here.
    m_process->start(gamePath, arguments, QIODevice::ReadWrite);
}

// Persistent parameters go with every start, one-time ones only until their update time is
// recorded. With 100 stored and an update time of 200 they are added and 200 becomes pending; once
// 200 is stored, 200 < 200 is false and they are skipped. A missing or non-numeric stored value
// counts as not yet delivered.
void GameControllerWidget::appendLaunchParams(QStringList &arguments)
{
    const GameDataInfo data = requestSource()->getGameDataInfo();
    if (data.oneTimeLaunchParamsValid) {
        bool stored = false;
        const qint64 flag = CommonSDKTools::getInfoByString(NxSDKTools::appConfFilePath(),
                                                            QStringLiteral("oneTimeLaunchParamFlag"))
                                .toLongLong(&stored);
        if (!stored || flag < data.oneTimeLaunchParamsUpdateTime) {
            arguments << data.oneTimeLaunchParams;
            m_pendingOneTimeLaunchParamFlag = data.oneTimeLaunchParamsUpdateTime;
        }
    }
    arguments << data.persistentLaunchParams;
}

// The monitor is an extra: if it is missing or fails to launch, this is logged and the game start
// goes on.
void GameControllerWidget::launchGameCrashMonitor()
{
    const QString folder = PlatformPaths::programDir();
    const QString monitor = QDir(folder).filePath(QLatin1String(programs::kMonitor));
    if (!QFileInfo::exists(monitor)) {
        qWarning().noquote() << "[GameCrashMonitor] exe not found:" << monitor;
        return;
    }
    const QString meta = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("nxsdk_monitor_meta.json")));
    // Removed before the monitor is launched, so that a file from an earlier run is not there when
    // it begins. A failed removal does not stop the launch.
    if (QFileInfo::exists(meta)) {
        if (QFile::remove(meta))
            qInfo().noquote() << "[GameCrashMonitor] removed stale meta:" << meta;
        else
            qWarning().noquote() << "[GameCrashMonitor] failed to remove stale meta:" << meta;
    }
    qint64 pid = 0;
    errno = 0;
    if (QProcess::startDetached(monitor, {QStringLiteral("--scan-mode")}, folder, &pid))
        qInfo().noquote() << "[GameCrashMonitor] launched, pid:" << pid << "defaultMeta:" << meta;
    else
        qWarning().noquote() << "[GameCrashMonitor] CreateProcess failed:" << errno;
}

void GameControllerWidget::onGameStarted()
{
    // Recorded only now that the process runs; after a failed start the one-time parameters are
    // offered again.
    if (m_pendingOneTimeLaunchParamFlag > 0) {
        const QString value = QString::number(m_pendingOneTimeLaunchParamFlag);
        const bool written = CommonSDKTools::updateInfoByString(NxSDKTools::appConfFilePath(),
                                                                QStringLiteral("oneTimeLaunchParamFlag"), value);
        m_pendingOneTimeLaunchParamFlag = 0;
        qInfo().noquote() << kTag << prefix(Step::UpdateOneTimeLaunchParamFlag)
                          << "[GameControllerWidget] update one-time launch parameter flag:" << value
                          << "success:" << written;
    }
    qInfo().noquote() << kTag << prefix(Step::StartGame_Success) << "start game success";
    // The client can read the block only once it runs, so the block is kept for now. The default
    // delay is 120000 ms, two minutes; onGameFinished stops the timer if the client ends sooner.
    m_sharedMemoryReleaseTimer.start(m_services.sharedMemoryReleaseMs);
    emit executeProcessFinished();
    m_stateSource->updateGameStartTime(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_stateSource->setGameRunning(true);
    m_events->processEvent(GameStarted, QString());
}

void GameControllerWidget::onGameFinished(int, QProcess::ExitStatus)
{
    qInfo().noquote() << kTag << prefix(Step::StartGame_GameFinished) << " game finished";
    NxSdkTraceLogManager::instance()->endOperation(TraceLogEnum::LogModule::GameControllerWidget);
    // Stopped before anything else can begin a new start, or the old countdown could run into the
    // next client's block.
    m_sharedMemoryReleaseTimer.stop();
    releaseSharedMemory();
    m_stateSource->setGameRunning(false);
    m_events->processEvent(GameExited, QString());
    // Comes last because it may press the start button again for a pending restart: the old block,
    // the running flag and GameExited have to be dealt with before a new start.
    continueRestartAfterGameExit();
}

void GameControllerWidget::onProcessError(QProcess::ProcessError error)
{
    const char *name = QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    if (!m_destroying)
        qCritical().noquote() << kTag << prefix(Step::StartGame_ProcessError) << "start game process error, error: "
                              << name << "error message: " << m_process->errorString();
    // QProcess does not emit finished() when the program never started, so the running flag and
    // GameExited are handled here. After a crash finished() does arrive, and onGameFinished does
    // that work.
    if (error == QProcess::FailedToStart) {
        m_pendingOneTimeLaunchParamFlag = 0;
        qCritical().noquote() << kTag << prefix(Step::StartGame_Failed) << "start game failed, error: "
                              << "FailedToStart" << "error message: " << m_process->errorString();
        // No dialog while the panel is being destroyed, since it would be opened on a window that
        // is going away.
        if (!m_destroying)
            showStartFailedDialog();
        m_stateSource->setGameRunning(false);
        m_events->processEvent(GameExited, QString());
    }
    NxSdkTraceLogManager::instance()->endOperation(TraceLogEnum::LogModule::GameControllerWidget);
}

void GameControllerWidget::showStartFailedDialog()
{
    QWidget *window = launcherWindow();
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("gameisrunning"), window);
    // The dialog deletes itself when closed, and the Yes button is connected to close(), so no
    // pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(QStringLiteral("Game_Start_Failed"));
    dialog->SetInformationText(QStringLiteral("Game_Start_Failed_Need_Repair"));
    dialog->SetDialogDeafultButtonVisible(true);
    dialog->SetButtonYesText(QStringLiteral("Ok"));
    dialog->SetCloseWhenCloseButtonClicked(true);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, &QWidget::close);
    if (window)
        dialog->ShowToCenter(window, 0);
    else
        dialog->ShowToCenter();
}
