/*
 * Keeps the game's install root and start time in memory, backed by a JSON settings file and the
 * install binding store, and derives the game's other paths from that root. Init loads both values
 * once at start-up; afterwards updateVeldmarkPath and updateGameStartTime write to disk first and
 * then change the copy in memory. One mutex guards the two strings, and it is held just for the
 * copy or assignment, not during file work. An empty root means no game is bound, and the path
 * getters then return an empty string.
 */
#include "Game/gamesetting.h"

#include "Common/gameinstallbindingstore.h"
#include "Game/Model/gamefolderlayout.h"
#include "Game/Model/updatestatemachine.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/OffThreadWait.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>

using namespace GameFolderLayout;

namespace {

constexpr int kLoadStepGameSetting = 75;
const QChar kSeparator = QLatin1Char('/');

} // namespace

// The tally of one clearPsoCache run. Each folder handled adds one to exactly one field, so with
// LOCALAPPDATA and the root both set the three sum to 7: six driver folders and the game's own.
struct GameSetting::PsoCounts
{
    int removed = 0;
    int skipped = 0;
    int failed = 0;
};

GameSetting *GameSetting::instance()
{
    // Built on the first call and never deleted, so the pointer stays valid while other static
    // objects are destroyed at exit.
    static GameSetting *const setting = new GameSetting(NxSDKTools::appConfFilePath());
    return setting;
}

GameSetting::GameSetting(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_settingsPath(settingsPath)
{
}

GameSetting::~GameSetting() = default;

// The context is not owned and has to outlive its use here. Passing nullptr goes back to the state
// machine's context.
void GameSetting::setUpdateContext(UpdateContext *context)
{
    m_context = context;
}

QString GameSetting::settingsPath() const
{
    return m_settingsPath;
}

UpdateContext &GameSetting::updateContext() const
{
    // Chosen anew on each call, so a context set later takes effect at once.
    return m_context ? *m_context : UpdateStateMachine::instance()->context();
}

// Changes the copy in memory alone; updateVeldmarkPath is the one that also stores the path.
void GameSetting::setVeldmarkPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_veldmarkPath = path;
}

void GameSetting::Init()
{
    reportAppLifecycleLoadStep(kLoadStepGameSetting);
    // Has to come before the read below, so that a path still held in the settings file can be
    // found in the binding store.
    GameInstallBindingStore::migrateFromAppConfIfNeeded(m_settingsPath);
    QString bound;
    // When the read returns false, a path set before Init stays in place and is the one written to
    // the settings file.
    if (GameInstallBindingStore::readVeldmarkrPath(&bound))
        setVeldmarkPath(bound);
    const QString root = veldmarkPath();
    // After start-up the settings file holds the root start-up resolved, empty included.
    CommonSDKTools::updateInfoByString(m_settingsPath, kVeldmarkrPath, root);
    QString startTime;
    if (QFileInfo::exists(m_settingsPath)) {
        const QJsonArray array = CommonSDKTools::loadJsonFromFile(m_settingsPath);
        for (const QJsonValue &element : array) {
            const QJsonObject object = element.toObject();
            // There is no break, so the last object holding the key wins: with start times "a" and
            // then "b" in the array, the result is "b". A value that is not a string gives an
            // empty one.
            if (element.isObject() && object.contains(kGameStartTime))
                startTime = object.value(kGameStartTime).toString();
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_gameStartTime = startTime;
    }
    qInfo().noquote() << "[GameSetting Init]" << "game path: " << root << "m_gameStartTime:" << startTime;
}

QString GameSetting::veldmarkPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_veldmarkPath;
}

QString GameSetting::gameStartTime() const
{
    QMutexLocker lock(&m_mutex);
    return m_gameStartTime;
}

void GameSetting::updateGameStartTime(const QString &date)
{
    CommonSDKTools::updateInfoByString(m_settingsPath, kGameStartTime, date);
    QMutexLocker lock(&m_mutex);
    m_gameStartTime = date;
}

QString GameSetting::GameFinalConfFilePath() const
{
    const QString root = veldmarkPath();
    // Without this check an empty root would give a path starting at the separator, outside any
    // install folder.
    if (root.isEmpty()) {
        qInfo().noquote() << "[GameSetting] game install path is not set";
        return QString();
    }
    const QString separator = QDir::separator();
    return root + separator + kSdkGameDataFolder + separator + kVersionFolder + separator + kGameConfFileName;
}

// The install time is stored inside the install folder, unlike the start time, so it changes with
// the root.
QString GameSetting::gameInstallTime() const
{
    const QString path = GameFinalConfFilePath();
    if (path.isEmpty()) {
        qInfo().noquote() << " version save failed confPath empty";
        return QString();
    }
    return CommonSDKTools::getInfoByString(path, kGameInstallTime);
}

void GameSetting::updateGameInstallTime(const QString &date) const
{
    const QString path = GameFinalConfFilePath();
    if (path.isEmpty()) {
        qInfo().noquote() << " version save failed confPath empty";
        return;
    }
    CommonSDKTools::updateInfoByString(path, kGameInstallTime, date);
}

QString GameSetting::gamePaksDir(bool create) const
{
    const QString root = veldmarkPath();
    if (root.isEmpty())
        return QString();
    const QString folder = QDir::toNativeSeparators(root + kSeparator + kSdkGameDataFolder + kSeparator + kPaksFolder);
    // mkpath also creates the missing parent folders. The path is returned whether or not the
    // folder could be made.
    if (create && !QFileInfo::exists(folder))
        QDir().mkpath(folder);
    return folder;
}

QString GameSetting::downloadingDir() const
{
    const QString root = veldmarkPath();
    if (root.isEmpty())
        return QString();
    return QDir::toNativeSeparators(root + kSeparator + kDownloadingFolder);
}

void GameSetting::updateVeldmarkPath(const QString &path)
{
    qInfo().noquote() << " updateVeldmarkPath " << path;
    // Each of the two replaces its file and syncs it and its folder, behind the file's writer
    // lock: on a busy disk or behind another launcher's hold that takes long, and the window
    // keeps turning meanwhile.
    OffThreadWait::run([this, &path] {
        // The lambda holds path by reference, so path must stay alive until both writes have
        // ended.
        CommonSDKTools::updateInfoByString(m_settingsPath, kVeldmarkrPath, path);
        GameInstallBindingStore::writeVeldmarkrPath(path);
    });
    // The new root has to be in memory before the calls below, as veldmarkPath() returns the old
    // one until then.
    setVeldmarkPath(path);
    NxSDKTools::isGameInstallPathOnSsd(true);
    UpdateContext &context = updateContext();
    // The context gets its root before InitDataFromInstallPath runs; swapped, it would initialise
    // with the previous root still set.
    context.SetInstallRootPath(path);
    context.InitDataFromInstallPath();
    NxSDKTools::tryWriteSdkUidToSystemConf();
}

void GameSetting::clearGameInfoDatas()
{
    // An empty path goes through the same steps as a new one, so both stores, the member and the
    // context all lose the root together.
    updateVeldmarkPath(QString());
}

void GameSetting::clearPsoFolder(const QString &traceId, const QString &label, const QString &folder,
                                 PsoCounts &counts) const
{
    const QString shown = QDir::toNativeSeparators(folder);
    // An absent folder counts as skipped, not failed, since a machine normally has the caches of
    // just some of the graphics vendors.
    if (!QFileInfo::exists(shown)) {
        ++counts.skipped;
        qInfo().noquote() << "[ClearPsoCache]" << "traceId:" << traceId << "cache directory does not exist, skip:"
                          << label << "path:" << shown;
        return;
    }
    if (NxSDKTools::removeDirectoryLongPathRecursively(shown, true, true)) {
        ++counts.removed;
        return;
    }
    ++counts.failed;
    qWarning().noquote() << "[ClearPsoCache]" << "traceId:" << traceId << "remove cache directory failed:" << label
                         << "path:" << shown;
}

void GameSetting::clearPsoCache(const QString &traceId) const
{
    QElapsedTimer timer;
    timer.start();
    PsoCounts counts;
    qInfo().noquote() << "[ClearPsoCache]" << "traceId:" << traceId << "start clear PSO cache";
    // The drivers' caches live where Windows keeps them; a session without the variable (any
    // Linux one) has none of them.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (local.isEmpty()) {
        qWarning().noquote() << "[ClearPsoCache]" << "traceId:" << traceId
                             << "LOCALAPPDATA is empty, skip GPU cache cleanup";
    } else {
        const QString base = QDir::cleanPath(local);
        // LocalLow is a sibling of Local, and cleanPath folds the ".." away:
        // C:/Users/x/AppData/Local gives C:/Users/x/AppData/LocalLow.
        const QString low = QDir::cleanPath(base + kSeparator + QStringLiteral("..") + kSeparator
                                            + QStringLiteral("LocalLow"));
        const std::pair<const char *, QString> folders[] = {
            {"NVIDIA DXCache", base + QStringLiteral("/NVIDIA/DXCache")},
            {"NVIDIA PerDriverVersion DXCache", low + QStringLiteral("/NVIDIA/PerDriverVersion/DXCache")},
            {"AMD DXCache", base + QStringLiteral("/AMD/DXCache")},
            {"AMD DxcCache", base + QStringLiteral("/AMD/DxcCache")},
            {"Intel ShaderCache", low + QStringLiteral("/Intel/ShaderCache")},
            {"D3DSCache", base + QStringLiteral("/D3DSCache")},
        };
        for (const auto &[label, folder] : folders)
            clearPsoFolder(traceId, QLatin1String(label), folder, counts);
    }
    // This part does not depend on LOCALAPPDATA, so the game's own folder is cleared even when the
    // driver caches were passed over.
    const QString root = veldmarkPath();
    if (root.isEmpty()) {
        qInfo().noquote() << "[ClearPsoCache]" << "traceId:" << traceId
                          << "game install path is empty, skip PSOConfig cleanup";
    } else {
        clearPsoFolder(traceId, QStringLiteral("Game PSOConfig"),
                       root + kSeparator + kGameFolder + kSeparator + kSavedFolder + kSeparator + kPsoConfigFolder,
                       counts);
    }
    // Dividing nanoseconds by 1e6 keeps the fraction of a millisecond: 2500000 ns is logged as
    // 2.5.
    qInfo().noquote() << "[ClearPsoCache]" << "traceId:" << traceId << "finished, removed:" << counts.removed
                      << "skipped:" << counts.skipped << "failed:" << counts.failed
                      << "duration_ms:" << double(timer.nsecsElapsed()) / 1e6;
}
