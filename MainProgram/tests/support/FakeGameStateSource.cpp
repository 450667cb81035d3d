/*
 * Answers game-state queries from values the test sets and logs what is handed in through the
 * update calls. One non-recursive mutex guards the data, so calls may come from several threads,
 * but a method holding it must not call another one that locks. Announced values are kept in
 * m_latest, apart from the test's m_state, and only the version is read back through a getter of
 * the game state. A fed event is logged first, then looked up in the transition table; a match
 * moves the current state and runs the registered callback after the mutex is released.
 */
#include "FakeGameStateSource.h"

#include <QMutexLocker>

QString FakeGameStateSource::curGamePackageVersion() const
{
    return state().curGamePackageVersion;
}

QString FakeGameStateSource::latestGamePackageVersion() const
{
    // Reads m_state directly instead of through state(), which would lock the same mutex again and
    // deadlock. With "1.0" set by the test and "1.2" announced, the answer is "1.2"; before an
    // announcement it is "1.0".
    QMutexLocker lock(&m_mutex);
    // A version handed over by the launcher wins over the one the test set.
    return m_latest.version.isNull() ? m_state.latestGamePackageVersion : m_latest.version;
}

QString FakeGameStateSource::gameInstallTime() const
{
    return state().gameInstallTime;
}

QString FakeGameStateSource::gameStartTime() const
{
    return state().gameStartTime;
}

QString FakeGameStateSource::curGameMainResourceRV() const
{
    return state().mainResourceRV;
}

QString FakeGameStateSource::curGamePakRV() const
{
    return state().pakRV;
}

QString FakeGameStateSource::curGamePackageEnv() const
{
    return state().curGamePackageEnv;
}

QString FakeGameStateSource::curGamePackageRegion() const
{
    return state().curGamePackageRegion;
}

QString FakeGameStateSource::installRootPath() const
{
    return state().installRootPath;
}

QString FakeGameStateSource::veldmarkPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_veldmarkPath;
}

void FakeGameStateSource::setVeldmarkPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_veldmarkPath = path;
}

// Replaces the whole struct, so fields the caller left out fall back to null texts. Announced
// values stay: a version already in m_latest still hides the new latestGamePackageVersion.
void FakeGameStateSource::setState(const State &state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

// Returns a copy made under the lock, so the simple getters can pick their field after the lock is
// gone. Must not be called with m_mutex held.
FakeGameStateSource::State FakeGameStateSource::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

int FakeGameStateSource::currentGameResourceState() const
{
    QMutexLocker lock(&m_mutex);
    return m_gameResourceState;
}

// Moves the state silently; use pushState when the registered callback has to hear of it.
void FakeGameStateSource::setGameResourceState(int state)
{
    QMutexLocker lock(&m_mutex);
    m_gameResourceState = state;
}

GameResourceState FakeGameStateSource::statebeforeDeviceChecking() const
{
    QMutexLocker lock(&m_mutex);
    return m_statebeforeDeviceChecking;
}

void FakeGameStateSource::setStatebeforeDeviceChecking(GameResourceState state)
{
    QMutexLocker lock(&m_mutex);
    m_statebeforeDeviceChecking = state;
}

bool FakeGameStateSource::updating() const
{
    QMutexLocker lock(&m_mutex);
    return m_updating;
}

void FakeGameStateSource::setUpdating(bool updating)
{
    QMutexLocker lock(&m_mutex);
    m_updating = updating;
}

void FakeGameStateSource::updateLatestGamePackageEnv(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    // A null value is stored as a non-null text, because null in m_latest means the setter was
    // never called. The region, platform and version setters below keep the same rule.
    m_latest.env = value.isNull() ? QStringLiteral("") : value;
}

void FakeGameStateSource::updateLatestGamePackageRegion(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_latest.region = value.isNull() ? QStringLiteral("") : value;
}

void FakeGameStateSource::updateLatestGamePackagePlatform(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_latest.platform = value.isNull() ? QStringLiteral("") : value;
}

void FakeGameStateSource::updateLatestGamePackageVersion(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    // Since the stored text is never null, even announcing a null version makes
    // latestGamePackageVersion stop falling back to the test's state.
    m_latest.version = value.isNull() ? QStringLiteral("") : value;
}

void FakeGameStateSource::SetNeedUpdateMajor(bool value)
{
    QMutexLocker lock(&m_mutex);
    m_latest.needUpdateMajor = value;
    // The count tells a flag set to false from one that was never set, as both read false.
    ++m_latest.needUpdateMajorCalls;
}

void FakeGameStateSource::SetNeedUpdatePak(bool value)
{
    QMutexLocker lock(&m_mutex);
    m_latest.needUpdatePak = value;
    ++m_latest.needUpdatePakCalls;
}

// Without a transition for the event, it is only logged: the state stays and no callback runs.
// After setTransition(event, 7), feeding the event logs it, sets the current state to 7 and calls
// back with GameResourceState(7), even if the state was 7 already.
void FakeGameStateSource::processEvent(UpdateEvent event, const QString &traceId)
{
    StatusChangeCallback callback;
    int state = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_events.append({event, traceId});
        const auto next = m_transitions.constFind(event);
        if (next == m_transitions.constEnd())
            return;
        m_gameResourceState = state = next.value();
        // Copied under the lock so that a concurrent setStatusChangeCallback cannot change it
        // during the call. A callback replaced at that moment may therefore still run once.
        callback = m_callback;
    }
    // Outside the lock: the callback may read the source or feed the next event.
    if (callback)
        callback(GameResourceState(state));
}

void FakeGameStateSource::setStatusChangeCallback(StatusChangeCallback callback)
{
    QMutexLocker lock(&m_mutex);
    // An empty callback unregisters the old one; processEvent and pushState test for that before
    // calling.
    m_callback = std::move(callback);
}

// Unlike setVeldmarkPath, this also logs the path, so a test can tell the launcher's bindings from
// its own setup. Repeated paths are logged again.
void FakeGameStateSource::updateVeldmarkPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_veldmarkPath = path;
    m_pathUpdates.append(path);
}

// Bypasses the transition table and the event log. The callback runs on the calling thread before
// this returns, outside the lock so that it may query this object.
void FakeGameStateSource::pushState(GameResourceState state)
{
    StatusChangeCallback callback;
    {
        QMutexLocker lock(&m_mutex);
        m_gameResourceState = state;
        callback = m_callback;
    }
    if (callback)
        callback(state);
}

bool FakeGameStateSource::hasStatusChangeCallback() const
{
    QMutexLocker lock(&m_mutex);
    return bool(m_callback);
}

QStringList FakeGameStateSource::veldmarkPathUpdates() const
{
    QMutexLocker lock(&m_mutex);
    return m_pathUpdates;
}

// Each event has one target: setting it again replaces the earlier one. Transitions do not depend
// on the current state.
void FakeGameStateSource::setTransition(UpdateEvent event, int state)
{
    QMutexLocker lock(&m_mutex);
    m_transitions.insert(event, state);
}

// A snapshot taken under one lock, so its fields belong together; later setter calls do not show
// in it.
FakeGameStateSource::Latest FakeGameStateSource::latest() const
{
    QMutexLocker lock(&m_mutex);
    return m_latest;
}

bool FakeGameStateSource::needUpdateMajor() const
{
    QMutexLocker lock(&m_mutex);
    return m_latest.needUpdateMajor;
}

bool FakeGameStateSource::needUpdatePak() const
{
    QMutexLocker lock(&m_mutex);
    return m_latest.needUpdatePak;
}

QList<FakeGameStateSource::FedEvent> FakeGameStateSource::fedEvents() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QList<int> FakeGameStateSource::events() const
{
    QMutexLocker lock(&m_mutex);
    QList<int> numbers;
    for (const FedEvent &fed : m_events)
        numbers.append(fed.event);
    return numbers;
}

// Empties only the log; the transitions and the current state stay as they are.
void FakeGameStateSource::clearEvents()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
}

bool FakeGameStateSource::gameRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_gameRunning;
}

bool FakeGameStateSource::uinstalling() const
{
    QMutexLocker lock(&m_mutex);
    return m_uinstalling;
}

void FakeGameStateSource::updateGameSize(const QString &size)
{
    QMutexLocker lock(&m_mutex);
    m_gameSizes << size;
}

void FakeGameStateSource::setUinstalling(bool uninstalling)
{
    QMutexLocker lock(&m_mutex);
    m_uinstalling = uninstalling;
}

QStringList FakeGameStateSource::gameSizes() const
{
    QMutexLocker lock(&m_mutex);
    return m_gameSizes;
}

QString FakeGameStateSource::gamePaksDir() const
{
    QMutexLocker lock(&m_mutex);
    return m_gamePaksDir;
}

void FakeGameStateSource::clearDownloadingData()
{
    QMutexLocker lock(&m_mutex);
    ++m_clearDownloadingDataCalls;
}

void FakeGameStateSource::setGamePaksDir(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_gamePaksDir = path;
}

int FakeGameStateSource::clearDownloadingDataCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_clearDownloadingDataCalls;
}

void FakeGameStateSource::setGameRunning(bool running)
{
    QMutexLocker lock(&m_mutex);
    m_gameRunning = running;
    // Logged on every call, even when the value does not change. It shares m_runCalls with
    // updateGameStartTime, which keeps the order between the two visible.
    m_runCalls.append(QStringLiteral("running:%1").arg(running ? QStringLiteral("true") : QStringLiteral("false")));
}

// Only logs the date; gameStartTime() goes on answering what setState gave.
void FakeGameStateSource::updateGameStartTime(const QString &date)
{
    QMutexLocker lock(&m_mutex);
    m_runCalls.append(QStringLiteral("startTime:") + date);
}

QStringList FakeGameStateSource::runCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_runCalls;
}

// A later setState overwrites the date that gameInstallTime() answers, but the logged updates
// remain.
void FakeGameStateSource::updateGameInstallTime(const QString &date)
{
    QMutexLocker lock(&m_mutex);
    m_state.gameInstallTime = date;
    m_installTimeUpdates.append(date);
}

QString FakeGameStateSource::expectedGameRegion() const
{
    QMutexLocker lock(&m_mutex);
    return m_expectedRegion;
}

QString FakeGameStateSource::expectedGameEnv() const
{
    QMutexLocker lock(&m_mutex);
    return m_expectedEnv;
}

QString FakeGameStateSource::expectedGamePlatform() const
{
    QMutexLocker lock(&m_mutex);
    return m_expectedPlatform;
}

void FakeGameStateSource::setExpected(const QString &region, const QString &env, const QString &platform)
{
    QMutexLocker lock(&m_mutex);
    m_expectedRegion = region;
    m_expectedEnv = env;
    m_expectedPlatform = platform;
}

QStringList FakeGameStateSource::installTimeUpdates() const
{
    QMutexLocker lock(&m_mutex);
    return m_installTimeUpdates;
}
