// The uploader's files: its settings file, the result files and their start-up clean-up.
#include "NetWork/DownloadStats/DownloadStatsUploader.h"

#include "launcher_core_settings.h"

#include "platform/PlatformPaths.h"
#include "platform/SafeRemoval.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace {

constexpr char kConfigFileName[] = "download_stats_config.json";
constexpr char kDefaultResultsFolder[] = "download_stats_results";
constexpr char kLatestFileName[] = "download_result.latest";
constexpr char kResultFilePattern[] = "download_result_*.json";

// uploadUrl appends a path that starts with a slash, so a base ending in one or more slashes would
// otherwise give a doubled one.
QString trailingSlashesRemoved(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// A number, an object or null gives an empty string, the same as a blank text.
QString trimmedString(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

QString resultsDir(const DownloadStatsUploader::UploadConfig &config)
{
    return config.resultsDir.isEmpty() ? DownloadStatsUploader::defaultResultsDir() : config.resultsDir;
}

// True when folder contains the program folder: clearing it would reach beside the program.
bool holdsProgramDir(const QString &folder)
{
    const QString program = QDir::cleanPath(QDir(PlatformPaths::programDir()).absolutePath());
    const QString candidate = QDir::cleanPath(QDir(folder).absolutePath());
    // The slash keeps a sibling from matching: with the program in /opt/tools, the folder
    // /opt/tool gives the prefix /opt/tool/, which does not match, while /opt gives /opt/, which
    // does. A root folder already ends in a slash and gets no second one.
    const QString prefix = candidate.endsWith(QLatin1Char('/')) ? candidate : candidate + QLatin1Char('/');
    return program.startsWith(prefix);
}

// Removes the files the uploader writes, then the folder when nothing else is left in it.
bool removeOwnFiles(const QString &folder)
{
    QDir dir(folder);
    bool removed = true;
    const QStringList names = dir.entryList({QString::fromLatin1(kResultFilePattern), QString::fromLatin1(kLatestFileName)},
                                            QDir::Files | QDir::System | QDir::Hidden);
    // remove stands before the && so that the remaining files are still tried after one has
    // failed.
    for (const QString &name : names)
        removed = QFile::remove(dir.filePath(name)) && removed;
    // Hidden and system entries count too, so a folder holding anything foreign stays. Leaving it
    // there is not a failure.
    if (dir.isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        removed = QDir().rmdir(folder) && removed;
    return removed;
}

} // namespace

DownloadStatsUploader::UploadConfig DownloadStatsUploader::loadConfig()
{
    // The launcher settings fill in the base and the key first, and the file then replaces just
    // the values it names. A missing file or one that is not a JSON object leaves the settings'
    // values, with uploading on and the default folder.
    UploadConfig config;
    config.baseUrl = trailingSlashesRemoved(QString::fromStdString(launcher_core::settings::statsUploadBase()).trimmed());
    config.apiKey = QString::fromStdString(launcher_core::settings::statsUploadApiKey()).trimmed();
    QFile file(QDir(PlatformPaths::programDir()).filePath(QString::fromLatin1(kConfigFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return config;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return config;
    const QJsonObject object = document.object();
    // Presence decides, not content: a key with a blank or non-text value clears the base, and
    // uploadAsync then skips the upload.
    if (object.contains(QLatin1String("stats_upload_base")))
        config.baseUrl = trimmedString(object.value(QLatin1String("stats_upload_base")));
    // Only a JSON true switches uploading off; the text "true" counts as false.
    if (object.contains(QLatin1String("skip_stats_upload")))
        config.skipUpload = object.value(QLatin1String("skip_stats_upload")).toBool(false);
    if (object.contains(QLatin1String("stats_results_dir")))
        config.resultsDir = trimmedString(object.value(QLatin1String("stats_results_dir")));
    if (object.contains(QLatin1String("upload_api_key")))
        config.apiKey = trimmedString(object.value(QLatin1String("upload_api_key")));
    // Done a second time because the file may have put in a base with slashes of its own.
    config.baseUrl = trailingSlashesRemoved(config.baseUrl);
    return config;
}

QString DownloadStatsUploader::defaultResultsDir()
{
    return QDir(PlatformPaths::programDir()).filePath(QString::fromLatin1(kDefaultResultsFolder));
}

QString DownloadStatsUploader::makeResultFileName(const QString &env, const QString &platform)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The name has to keep matching kResultFilePattern, or the start-up clean-up will not find the
    // file. The three parts go in with one arg call, so a %1 inside env is not taken for a
    // placeholder.
    return QStringLiteral("download_result_%1_%2_%3.json")
        .arg(sanitizeFileNamePart(env), sanitizeFileNamePart(platform), sanitizeFileNamePart(stamp));
}

QString DownloadStatsUploader::saveResultJsonLocal(const nlohmann::json &report, const QString &env,
                                                   const QString &platform, const UploadConfig &config) const
{
    const QString folder = resultsDir(config);
    // A failure here is not checked; it shows when the file cannot be opened below.
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(makeResultFileName(env, platform));
    QByteArray text;
    try {
        // The text is made before the file is opened, so a report that cannot be serialised leaves
        // no empty file behind.
        text = QByteArray::fromStdString(report.dump(2)) + '\n';
    } catch (const std::exception &error) {
        qWarning() << "[DownloadStatsUploader] dump result json failed:" << error.what();
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "[DownloadStatsUploader] write result json failed" << path << file.errorString();
        return QString();
    }
    // A short write gives an empty path, which keeps the worker from uploading the report.
    if (file.write(text) != text.size()) {
        qWarning() << "[DownloadStatsUploader] write result json incomplete" << path;
        return QString();
    }
    // Closed first, so the data has left the buffer before the marker file names this path.
    file.close();
    QFile latest(QDir(folder).filePath(QString::fromLatin1(kLatestFileName)));
    // The marker holds the full path of the newest result. Failing to write it does not matter to
    // the caller, as the report is already saved.
    if (latest.open(QIODevice::WriteOnly | QIODevice::Truncate))
        latest.write(path.toUtf8() + '\n');
    qInfo() << "[DownloadStatsUploader] result saved" << path;
    return path;
}

void DownloadStatsUploader::clearLocalResultsOnStartup()
{
    // Creates the uploader now if there is none yet; the removal itself does not use it.
    instance();
    // Found the same way as for saving, so results in a folder configured earlier are left alone.
    const QString folder = resultsDir(loadConfig());
    if (!QFileInfo(folder).isDir())
        return;
    // Only what this class wrote goes: a configured folder may hold anything else.
    if (SafeRemoval::isProtectedFolder(folder) || holdsProgramDir(folder) || !removeOwnFiles(folder)) {
        // Also reached when the folder was refused and nothing was touched.
        qWarning() << "[DownloadStatsUploader] failed to remove" << folder;
        return;
    }
    qInfo() << "[DownloadStatsUploader] removed" << folder;
}

QString sanitizeFileNamePart(const QString &text)
{
    static const QString refused = QStringLiteral("\t \"*/:<>?\\|");
    QString cleaned = text;
    for (QChar &character : cleaned) {
        if (refused.contains(character))
            character = QLatin1Char('_');
    }
    while (cleaned.endsWith(QLatin1Char('.')) || cleaned.endsWith(QLatin1Char('_')))
        cleaned.chop(1);
    return cleaned.isEmpty() ? QStringLiteral("unknown") : cleaned;
}
