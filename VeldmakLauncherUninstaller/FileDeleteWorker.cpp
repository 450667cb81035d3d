#include "FileDeleteWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <fcntl.h>

namespace {

// Something is there, be it a broken link.
bool entryExists(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

const SafeRemoval::FileOperations &realOperations()
{
    static const SafeRemoval::FileOperations operations;
    return operations;
}

} // namespace

FileDeleteWorker::FileDeleteWorker(const QStringList &paths, bool continueOnError,
                                   const SafeRemoval::FileOperations *operations)
    : paths(paths)
    , continueOnError(continueOnError)
    , operations(operations ? operations : &realOperations())
{
}

void FileDeleteWorker::collectPaths(const QString &path, QStringList &list) const
{
    const QFileInfo info(path);
    if (!entryExists(info))
        return;
    if (info.isSymLink() || !info.isDir()) {
        list.append(path);
        return;
    }
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                 QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        if (cancelled())
            return;
        collectPaths(entry.absoluteFilePath(), list);
    }
    list.append(path);
}

void FileDeleteWorker::startDelete()
{
    collected.clear();
    for (const QString &path : std::as_const(paths)) {
        if (cancelled())
            break;
        if (SafeRemoval::isProtectedFolder(path)) {
            qWarning().noquote() << "[Uninstall] refused to delete a protected folder:" << path;
            continue;
        }
        collectPaths(path, collected);
    }
    total = int(collected.size());
    processed = 0;
    for (const QString &entry : std::as_const(collected)) {
        if (cancelled())
            break;
        const QFileInfo info(entry);
        QString failure;
        if (!entryExists(info)) {
            failure = tr("Path not found");
            emit error(entry, failure);
        } else {
            failure = removeEntry(info);
            if (!failure.isEmpty())
                emit error(entry, failure);
            ++processed;
            emit progress(processed, total, entry);
        }
        if (!failure.isEmpty() && !continueOnError) {
            emit finished();
            return;
        }
    }
    emit finished();
}

QString FileDeleteWorker::removeEntry(const QFileInfo &info) const
{
    const bool folder = info.isDir() && !info.isSymLink();
    const QByteArray path = QFile::encodeName(info.filePath());
    if (operations->unlinkAt(AT_FDCWD, path.constData(), folder ? AT_REMOVEDIR : 0) == 0)
        return {};
    return folder ? tr("Failed to remove folder") : tr("Failed to delete file");
}

void FileDeleteWorker::cancel()
{
    cancelFlag.store(1);
}
