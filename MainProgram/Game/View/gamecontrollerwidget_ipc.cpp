// The game pipe: a fresh name for every start, the server started once and re-created after,
// and the client's restart request, answered at once and carried out once the client has ended.
#include "Game/View/gamecontrollerwidget.h"

#include "GameStateSource.h"
#include "Report/SdkServerEventReports.h"

#include "Pipelink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutexLocker>

namespace {

constexpr uint32_t kPipeNameCapacity = 64;

} // namespace

QString GameControllerWidget::ipcPipeName() const
{
    QMutexLocker lock(&m_ipcNameMutex);
    return m_ipcPipeName;
}

void GameControllerWidget::setIpcPipeName(const QString &name)
{
    QMutexLocker lock(&m_ipcNameMutex);
    m_ipcPipeName = name;
}

bool GameControllerWidget::prepareIpcPipe()
{
    PipelinkChar buffer[kPipeNameCapacity] = {};
    if (!PipelinkGeneratePipeName(buffer, kPipeNameCapacity)) {
        setIpcPipeName(QString());
        qWarning().noquote() << "[GameControllerWidget] generate ipc pipe name failed, win32:"
                             << PipelinkLastWin32Error();
        return false;
    }
    const QString name = QString::fromUtf16(buffer);
    const QString gameDir =
        QDir::toNativeSeparators(m_stateSource->installRootPath() + QStringLiteral("/Veldmark/Binaries/Win64"));
    // The callbacks report the name of the start under way: it is published before the server
    // can call them with it.
    setIpcPipeName(name);
    bool ready = false;
    if (m_ipcStarted) {
        ready = PipelinkRecreate(buffer) == 1;
    } else {
        PipelinkConfig config{};
        config.pipeName = buffer;
        config.gameDir = reinterpret_cast<const PipelinkChar *>(gameDir.utf16());
        config.onRestartRequest = &GameControllerWidget::OnIpcRestartRequested;
        config.user = this;
        config.onState = &GameControllerWidget::OnIpcStateChanged;
        ready = PipelinkStart(&config) == 1;
        m_ipcStarted = ready;
    }
    reportIpcIdentityTokenRequest(ready, name);
    if (ready) {
        qInfo().noquote() << "[GameControllerWidget] ipc pipe ready";
        return true;
    }
    setIpcPipeName(QString());
    qWarning().noquote() << "[GameControllerWidget] create ipc pipe failed, win32:" << PipelinkLastWin32Error();
    return false;
}

void GameControllerWidget::OnIpcStateChanged(int32_t event, void *user)
{
    if (!user || event != PIPELINK_EVENT_CLIENT_CONNECTED)
        return;
    reportIpcPipeConnected(static_cast<GameControllerWidget *>(user)->ipcPipeName());
}

void GameControllerWidget::OnIpcRestartRequested(uint64_t requestId, uint32_t, void *user)
{
    if (!user)
        return;
    auto *panel = static_cast<GameControllerWidget *>(user);
    reportIpcRestartRequest(panel->ipcPipeName());
    bool expected = false;
    if (!panel->m_ipcRestartPending.compare_exchange_strong(expected, true)) {
        PipelinkReplyRestart(requestId, 0, 1);
        qInfo().noquote() << "[GameControllerWidget] ipc restart busy, requestId:" << requestId;
        return;
    }
    if (PipelinkReplyRestart(requestId, 1, 0) != 1) {
        panel->m_ipcRestartPending = false;
        qWarning().noquote() << "[GameControllerWidget] ipc restart reply failed, win32:" << PipelinkLastWin32Error()
                             << "requestId:" << requestId;
        return;
    }
    qInfo().noquote() << "[GameControllerWidget] ipc restart accepted, requestId:" << requestId;
    // Only the application object is touched here; the panel is looked at on the GUI thread,
    // where it may be gone by then. The server stops (in the destructor) before the panel goes,
    // so the pointer handed in as user is alive while this callback runs.
    const QPointer<GameControllerWidget> guard(panel);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard] {
            if (!guard)
                return;
            if (guard->m_process && guard->m_process->state() != QProcess::NotRunning)
                return; // the restart waits for the client's end
            guard->continueRestartAfterGameExit();
        },
        Qt::QueuedConnection);
}

void GameControllerWidget::continueRestartAfterGameExit()
{
    if (m_destroying || !m_ipcRestartPending || !m_statusBtn)
        return;
    if (!m_statusBtn->triggerStartFromIpc())
        return;
    m_ipcRestartPending = false;
    qInfo().noquote() << "[GameControllerWidget] ipc restart entered start button";
}
