#include "GameFiles.h"

#include "GameSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kBundleName = QStringLiteral("com.nimbral.veldmark");

QString localAppDataRoot()
{
    for (const char *name : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// "ProjectVersion=" of the game's DefaultGame.ini, which names the release.
QString releaseVersion(const QString &gameRoot)
{
    QFile file(gameRoot + QStringLiteral("/Veldmark/Config/DefaultGame.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("0.0.0.0");
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^ProjectVersion=(\\S+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("0.0.0.0");
}

bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Written beside and renamed into place, owner-writable only: the monitor trusts no other form.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    if (!writeFile(temporary, bytes)
        || !QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return false;
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

GameFiles::GameFiles(const QString &program)
    : m_binaries(QFileInfo(program).absolutePath())
    , m_version(releaseVersion(QDir::cleanPath(m_binaries + QStringLiteral("/../../.."))))
    , m_saved(localAppDataRoot() + QStringLiteral("/Veldmark/Saved"))
{
}

QString GameFiles::metaPath() const
{
    const QString launcherDir = qEnvironmentVariable("NXSDK_LAUNCHER_DIR");
    return launcherDir.isEmpty() ? QString() : launcherDir + QStringLiteral("/nxsdk_monitor_meta.json");
}

bool GameFiles::writeStartFiles()
{
    const bool version = writeFile(m_saved + QStringLiteral("/Version/Version.txt"), m_version.toUtf8() + '\n');
    const bool log = writeFile(m_saved + QStringLiteral("/Logs/Veldmark.log"), QByteArray());
    this->log(QStringLiteral("LogInit: Veldmark %1 started, pid %2").arg(m_version).arg(::getpid()));
    this->log(QStringLiteral("LogNxSdk: NXSDK_META_INFO <%1||%2>").arg(kBundleName, m_version));
    return version && log && writeMeta(false);
}

bool GameFiles::writeShutdownMeta()
{
    return writeMeta(true);
}

bool GameFiles::writeMeta(bool shutdown)
{
    if (metaPath().isEmpty())
        return false;
    const QString host = QString::fromStdString(gameSetting("logServiceHost"));
    const QJsonObject meta{
        {QStringLiteral("game_pid"), qint64(::getpid())},
        {QStringLiteral("shutdown"), shutdown},
        {QStringLiteral("upload_url"), QStringLiteral("https://%1/crash/crashreport/v2").arg(host)},
        {QStringLiteral("scan_dir"), m_saved + QStringLiteral("/Crashes")},
        {QStringLiteral("log_dir"), m_saved + QStringLiteral("/Logs")},
        {QStringLiteral("bundle_name"), kBundleName},
        {QStringLiteral("app_id"), QStringLiteral("veldmark")},
        {QStringLiteral("version"), m_version},
        {QStringLiteral("lang"), QStringLiteral("en_US")},
    };
    return replaceFile(metaPath(), QJsonDocument(meta).toJson(QJsonDocument::Compact));
}

void GameFiles::log(const QString &line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("[yyyy.MM.dd-HH.mm.ss:zzz]"));
    writeFile(m_saved + QStringLiteral("/Logs/Veldmark.log"), (stamp + line).toUtf8() + '\n', QIODevice::Append);
}

QString GameFiles::writeCrashFolder()
{
    const QString name = QStringLiteral("UECC-Linux-%1-%2").arg(::getpid()).arg(QDateTime::currentMSecsSinceEpoch());
    const QString folder = m_saved + QStringLiteral("/Crashes/") + name;
    log(QStringLiteral("LogCore: Fatal error: crash on command, report in %1").arg(folder));
    const QString context = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FGenericCrashContext>"
                                           "<RuntimeProperties><CrashType>Crash</CrashType>"
                                           "<ErrorMessage>Fatal error: crash on command</ErrorMessage>"
                                           "<BaseDir>%1/</BaseDir></RuntimeProperties></FGenericCrashContext>\n")
                                .arg(m_binaries);
    writeFile(folder + QStringLiteral("/CrashContext.runtime-xml"), context.toUtf8());
    QFile::copy(m_saved + QStringLiteral("/Logs/Veldmark.log"), folder + QStringLiteral("/Veldmark.log"));
    // The dump last, under its final name by a rename: a scan that sees it finds the rest.
    QByteArray dump("MDMP\x93\xa7\0\0", 8);
    dump += QByteArray(4096, '\x5a');
    replaceFile(folder + QStringLiteral("/UEMinidump.dmp"), dump);
    return folder;
}
