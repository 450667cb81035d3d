// The zip volumes of a collected set, made by the 7-Zip console program.
#include "LogUpload/LogUploadManager.h"

#include "sevenzip/SevenZipExtractor.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// The size at which 7-Zip cuts the archive: 25 MiB of zip data become volumes of 10, 10 and 5 MiB.
constexpr qint64 kVolumeBytes = 10485760;

// Writes one path per line in UTF-8, so the number of logs is not bound by the length limit of a
// command line.
bool writeListFile(const QString &path, const QList<QString> &files)
{
    QFile list(path);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    for (const QString &file : files)
        list.write(QDir::toNativeSeparators(file).toUtf8() + '\n');
    return true;
}

// Switches first; "@list" names a list only before "--", so the list goes in as an include switch.
QStringList archiveArguments(const QString &archive, const QString &list)
{
    // -ssw lets 7-Zip read files that are still open for writing, as the log of a running launcher
    // may be. -v takes the volume size in bytes, here "-v10485760b", and -y answers questions that
    // no one could answer in a hidden process.
    return {QStringLiteral("a"),
            QStringLiteral("-tzip"),
            QStringLiteral("-y"),
            QStringLiteral("-ssw"),
            QStringLiteral("-v%1b").arg(kVolumeBytes),
            QStringLiteral("-bsp0"),
            QStringLiteral("-bso0"),
            QStringLiteral("-i@") + QDir::toNativeSeparators(list),
            QStringLiteral("--"),
            QDir::toNativeSeparators(archive)};
}

// 7-Zip numbers the parts .zip.001, .zip.002 and so on, so sorting by name gives their order. The
// list file does not match the pattern.
QStringList volumesOf(const QString &folder, const QString &baseName)
{
    const QDir dir(folder);
    QStringList volumes;
    for (const QString &name :
         dir.entryList({baseName + QStringLiteral(".zip.*")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        volumes << dir.absoluteFilePath(name);
    return volumes;
}

// A run that did not end by itself with code 0 or 1 wrote an archive that cannot be trusted.
bool ranThrough(const QProcess &process, bool ended)
{
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() <= 1;
}

} // namespace

QList<QString> LogUploadManager::createZipArchives(const QList<QString> &files, const QString &baseName)
{
    const QString program = SevenZipExtractor::defaultProgramPath();
    if (!QFileInfo(program).isFile()) {
        qWarning() << "[LogUpload] 7z.exe not found at" << program;
        return {};
    }
    const QString folder = tempDirPath();
    QDir().mkpath(folder);
    const QString archive = folder + QStringLiteral("/") + baseName + QStringLiteral(".zip");
    const QString list = folder + QStringLiteral("/_filelist.tmp");
    if (!writeListFile(list, files)) {
        qWarning() << "[LogUpload] cannot write listfile" << list;
        return {};
    }

    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, archiveArguments(archive, list));
    const bool ended = process.waitForFinished(m_archiveWaitMs);
    // waitForFinished() also returns false when the program never started; only a process still
    // alive needs killing. The second wait has no limit, so that the process is gone before its
    // files are removed.
    if (!ended && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    QFile::remove(list);
    const QString errorText = QString::fromLocal8Bit(process.readAllStandardError());

    // Gathered before the exit code is judged, because a failed run may leave partial volumes that
    // have to be deleted too.
    QStringList volumes = volumesOf(folder, baseName);
    if (!ranThrough(process, ended)) {
        qWarning() << "[LogUpload] 7z failed, exit" << process.exitCode() << "status" << process.exitStatus()
                   << "timed out" << !ended << errorText;
        for (const QString &volume : volumes)
            QFile::remove(volume);
        return {};
    }
    // Exit code 1 is 7-Zip's warning level, for instance when one file could not be read; the
    // archive is kept. From 2 upwards the run counts as failed.
    if (process.exitCode() == 1)
        qWarning() << "[LogUpload] 7z ended with warnings, exit 1" << errorText;
    if (volumes.isEmpty()) {
        qWarning() << "[LogUpload] 7z produced no output, exit" << process.exitCode() << errorText;
        return {};
    }
    for (const QString &volume : volumes)
        qInfo() << "[LogUpload] zip part" << volume << "size" << QFileInfo(volume).size();
    return volumes;
}
