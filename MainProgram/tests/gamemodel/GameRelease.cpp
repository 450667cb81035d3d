/*
 * Runs the Python peer to write a release into a folder, then turns the release.json it leaves
 * there into the records the download code works with. The main package's volumes, its main files
 * and the whole tree are read from separate arrays of that file. pakItems and volumeBytes work on
 * the loaded records afterwards, the latter reading from the host folder on disk.
 */
#include "GameRelease.h"

#include "TestEnvironment.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

std::optional<GameRelease> GameRelease::make(const QString &folder, const QString &version)
{
    QProcess process;
    process.start(TestEnvironment::python(), {TestEnvironment::peersDir() + QStringLiteral("/game_release.py"),
                                              QStringLiteral("make"), QStringLiteral("--out"), folder,
                                              QStringLiteral("--version"), version});
    // Blocks for up to 120 seconds. A process that could not be started also makes waitForFinished
    // return false, so a missing interpreter ends here as well.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning() << "game_release.py failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    // A missing or malformed release.json gives an empty object here, not an error; the check for
    // an empty volume list at the end turns that into no release.
    const QJsonObject json =
        QJsonDocument::fromJson(TestEnvironment::readFile(folder + QStringLiteral("/release.json"))).object();
    GameRelease release;
    release.hostRoot = folder + QStringLiteral("/host");
    release.version = version;
    release.mainPackage.firstChunkName = json.value(QStringLiteral("firstChunkName")).toString();
    release.mainPackage.totalBytes = json.value(QStringLiteral("totalBytes")).toInteger();
    for (const QJsonValue &value : json.value(QStringLiteral("chunks")).toArray()) {
        const QJsonObject chunk = value.toObject();
        DownloadItem item;
        item.url = chunk.value(QStringLiteral("url")).toString();
        item.filename = chunk.value(QStringLiteral("filename")).toString();
        item.md5 = chunk.value(QStringLiteral("md5")).toString();
        item.full_md5 = chunk.value(QStringLiteral("full_md5")).toString();
        item.size = chunk.value(QStringLiteral("size")).toInteger();
        release.mainPackage.chunks.append(item);
    }
    for (const QJsonValue &value : json.value(QStringLiteral("mainFiles")).toArray()) {
        const QJsonObject file = value.toObject();
        release.mainPackage.mainFiles.append({file.value(QStringLiteral("file_path")).toString(),
                                              file.value(QStringLiteral("full_md5")).toString(),
                                              file.value(QStringLiteral("size")).toInteger()});
    }
    for (const QJsonValue &value : json.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        RepaireFileInfo info;
        info.file_path = file.value(QStringLiteral("file_path")).toString();
        info.full_md5 = file.value(QStringLiteral("full_md5")).toString();
        info.md5 = file.value(QStringLiteral("md5")).toString();
        info.url = file.value(QStringLiteral("url")).toString();
        info.size = file.value(QStringLiteral("size")).toInteger();
        release.files.append(info);
    }
    // Tests take the first volume without asking, so a release without volumes is refused here.
    if (release.mainPackage.chunks.isEmpty())
        return std::nullopt;
    return release;
}

QList<DownloadItem> GameRelease::pakItems() const
{
    QList<DownloadItem> items;
    for (const RepaireFileInfo &file : files) {
        // The path below the tree is cut to the bare file name, while the url keeps the full path:
        // "SDKGamedata/Paks/a.pak" is saved as "a.pak".
        if (!file.file_path.startsWith(QStringLiteral("SDKGamedata/Paks/")))
            continue;
        DownloadItem item;
        item.url = file.url;
        item.filename = QFileInfo(file.file_path).fileName();
        item.md5 = file.md5;
        item.full_md5 = file.full_md5;
        item.size = file.size;
        items.append(item);
    }
    return items;
}

QByteArray GameRelease::volumeBytes(int index) const
{
    // value() gives a default item for an index out of range, so the path then ends without a file
    // name.
    return TestEnvironment::readFile(hostRoot + QLatin1Char('/') + version + QLatin1Char('/')
                                     + mainPackage.chunks.value(index).filename);
}
