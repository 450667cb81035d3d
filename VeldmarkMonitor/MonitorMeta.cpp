#include "MonitorMeta.h"

#include "MonitorOptions.h"
#include "ProcessExitStatus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtDebug>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kExtraKeys[] = {"platform",  "os",          "udid",         "uid",        "ip",
                                  "cpuabi",    "osVersion",   "gpuInfoList",  "sourceMac",  "hardwareModel",
                                  "sessionId", "gameHotfixVersion", "versionCode", "region", "other",
                                  "appName",   "app_index"};

// A regular file of this user, writable by no one else: what it says is trusted.
bool isTrustedFile(const QFile &file)
{
    struct stat info{};
    if (::fstat(file.handle(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// "game_pid" as a process id: a whole number from 1 to INT32_MAX (pid_t is 32 bits), else 0,
// "no process". Bounded as a double first, so no value converts out of range.
qint64 gamePidOf(const QJsonObject &meta)
{
    const QJsonValue value = meta.value(QLatin1String("game_pid"));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!(number >= 1 && number <= double(std::numeric_limits<qint32>::max())) || std::trunc(number) != number)
        return 0;
    return qint64(number);
}

} // namespace

bool readMonitorMeta(const QString &path, MonitorOptions &options, qint64 *pid, bool *shutdown)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool trusted = isTrustedFile(file);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject meta = document.object();
    options.uploadUrl = text(meta, "upload_url");
    options.appId = text(meta, "app_id");
    options.dmpDir = text(meta, "scan_dir");
    const QString logDir = text(meta, "log_dir");
    if (!logDir.isEmpty())
        options.logDir = logDir;
    options.bundleName = text(meta, "bundle_name");
    options.appVersion = text(meta, "version");
    const QJsonValue lang = meta.value(QLatin1String("lang"));
    options.lang = lang.isString() ? lang.toString() : QStringLiteral("zh_CN");
    for (const char *key : kExtraKeys) {
        const QString value = text(meta, key);
        if (!value.isEmpty())
            options.uploadParams.insert(QLatin1String(key), value);
    }
    if (!trusted) {
        qWarning() << "[Monitor] meta file not trusted (owner or permissions):" << path;
        return false;
    }
    if (QUrl(options.uploadUrl).scheme() != QLatin1String("https"))
        return false;
    if (options.uploadUrl.isEmpty() || options.dmpDir.isEmpty() || options.bundleName.isEmpty())
        return false;
    // The process to follow and the request to stop come only from a file that passed: a file
    // anyone may write must not move the monitor off the game or end its watch.
    if (shutdown)
        *shutdown = meta.value(QLatin1String("shutdown")).toBool(false);
    if (pid)
        *pid = gamePidOf(meta);
    return true;
}

int openLiveProcess(qint64 pid)
{
    if (pid <= 0)
        return -1;
    const int pidfd = process_exit::openPidfd(pid);
    if (pidfd < 0)
        return -1;
    if (process_exit::isLive(pid) && !process_exit::hasEnded(pidfd))
        return pidfd;
    ::close(pidfd);
    return -1;
}
