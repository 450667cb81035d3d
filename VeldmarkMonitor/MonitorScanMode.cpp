// Scan mode's start: the meta paths, the instance lock over them, the log, the uploader and
// the session that runs the event loop.
#include "MonitorModes.h"

#include "DmpUploader.h"
#include "MonitorMeta.h"
#include "MonitorOptions.h"
#include "ScanModeSession.h"

#include "platform/PlatformPaths.h"
#include "platform/UserLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>

namespace {

// The list wins over the single path, and the default beside the program comes last. Only the
// default is written back into options.
QStringList scanPaths(MonitorOptions &options)
{
    if (!options.metaJsonPaths.isEmpty())
        return options.metaJsonPaths;
    if (!options.metaJson.isEmpty())
        return {options.metaJson};
    options.metaJson = QDir::toNativeSeparators(PlatformPaths::programDir() + QLatin1Char('/')
                                                + QLatin1String(kMonitorMetaFileName));
    qInfo() << "[Monitor] scan-mode using default meta-json:" << options.metaJson;
    return {options.metaJson};
}

// The same set of paths in any order and letter case gives the same key.
QString scanInstanceKey(QStringList paths)
{
    // Sorting ignores case as the joined text does; otherwise "/B/m" and "/a/m" could come in
    // another order than "/b/m" and "/a/m" and give another key.
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    const QByteArray joined = paths.join(QLatin1Char('|')).toLower().toUtf8();
    // Half of the 32 hex digits keeps the lock name short and of fixed length however many paths
    // there are. The hash only forms a name.
    return QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Md5).toHex().left(16));
}

} // namespace

int runScanMode(QCoreApplication &app, MonitorOptions &options)
{
    const QStringList paths = scanPaths(options);
    UserLock lock(QStringLiteral("VeldmarkMonitor_scan_%1").arg(scanInstanceKey(paths)));
    if (!lock.tryLock(0) && lock.errorString().isEmpty()) {
        qWarning() << "[Monitor] Another scan-mode instance already monitors meta:" << paths;
        return 0;
    }
    if (options.logDir.isEmpty())
        options.logDir = defaultMonitorLogDir();
    // Needed when there is no local application data folder either; paths always has a first entry
    // here.
    if (options.logDir.isEmpty())
        options.logDir = QFileInfo(paths.first()).path() + QStringLiteral("/Logs");
    // Comes after the lock, so a second instance leaves without opening a log, and after logDir is
    // set, so the dump folder is not consulted.
    options.initLogging();
    qInfo() << "[Monitor] scan-mode log-dir:" << options.logDir;
    qInfo() << "[Monitor] Scan mode waiting for live game meta:" << paths;

    // Declared before the session, which receives a reference to it, so that it is destroyed after
    // the session.
    DmpUploader uploader;
    uploader.logDir = options.logDir;
    uploader.gameCrashMode = true;
    ScanModeSession session(options, paths, uploader);
    session.begin();
    return app.exec();
}
