/*
 * Builds a temporary install tree with a sibling folder outside it, and turns its files into
 * manifest entries whose digests come from a separate Python process. Relative paths are resolved
 * against the install root before a file is written, measured or hashed. The listing of the tree
 * lets a test compare its state before and after a run. A wrapper around the removal calls makes
 * chosen deletions fail and passes the rest on.
 */
#include "ValidationTree.h"

#include "PeerProcess.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

ValidationTree::ValidationTree()
{
    QDir().mkpath(root());
    QDir().mkpath(outside());
}

bool ValidationTree::write(const QString &relative, const QByteArray &data) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // False also when the file took fewer bytes than were given.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QString ValidationTree::pythonMd5(const QString &path)
{
    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("digest_tool.py"), {QStringLiteral("full"), path}, {}, &error);
    if (out.isEmpty())
        qWarning() << "digest_tool failed:" << error;
    return QString::fromLatin1(out.trimmed());
}

RepaireFileInfo ValidationTree::entryFor(const QString &relative) const
{
    RepaireFileInfo entry;
    entry.file_path = relative;
    entry.full_md5 = pythonMd5(path(relative));
    entry.size = QFileInfo(path(relative)).size();
    return entry;
}

QList<RepaireFileInfo> ValidationTree::entriesFor(const QStringList &relatives) const
{
    QStringList paths;
    for (const QString &relative : relatives)
        paths.append(path(relative));
    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("digest_tool.py"), QStringList{QStringLiteral("both")} + paths,
                                                {}, &error);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QList<RepaireFileInfo> entries;
    for (qsizetype i = 0; i < relatives.size(); ++i) {
        RepaireFileInfo entry;
        entry.file_path = relatives.at(i);
        entry.size = QFileInfo(paths.at(i)).size();
        // Output is matched to files by position: line i belongs to relatives[i], and its second
        // field is the full MD5. An absent line, or one without exactly two fields, leaves
        // full_md5 empty.
        const QList<QByteArray> parts = i < lines.size() ? lines.at(i).trimmed().split(' ') : QList<QByteArray>();
        entry.full_md5 = parts.size() == 2 ? QString::fromLatin1(parts.at(1)) : QString();
        if (entry.full_md5.isEmpty())
            qWarning() << "digest_tool failed:" << error;
        entries.append(entry);
    }
    return entries;
}

QSet<QString> ValidationTree::entries() const
{
    QSet<QString> found;
    // Hidden lets dot names such as Engine/.system in; System does the same for dangling links and
    // FIFOs.
    QDirIterator it(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root());
    while (it.hasNext())
        found.insert(base.relativeFilePath(it.next()));
    return found;
}

int FailingRemovals::unlinkAt(int folderFd, const char *name, int flags) const
{
    // Compares the base name in exact case, whatever the folder, and then reports failure as
    // unlinkat does: -1 with the reason in errno.
    if (m_names.contains(QFileInfo(QFile::decodeName(name)).fileName())) {
        errno = EACCES;
        return -1;
    }
    return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
}
