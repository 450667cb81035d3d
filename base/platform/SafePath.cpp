#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The link's own text (readlink(2)), not its resolution.
QByteArray readLink(const QString &path)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    return n < 0 ? QByteArray() : buffer.left(n);
}

bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool lexicallyInside(const QString &root, const QString &path)
{
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString childOf(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

struct Resolved
{
    QString path;
    bool leftRoot = false; // went inside root, then out of it again (through a link)
};

// The absolute path with every existing component checked by lstat and each link followed,
// dangling or not, so a link to a place that does not exist yet resolves to that place; the
// part after the first missing component is taken as it stands. When root is given, records
// whether the walk, once inside root, left it again.
Resolved resolvePath(const QString &absolutePath, const QString &root = QString())
{
    QStringList pending = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Resolved result;
    QString current = QStringLiteral("/");
    bool missing = false;
    bool entered = false;
    int links = 0;
    // For each link being followed, how many components were pending behind its target: the
    // place is judged only where a link is fully followed, not half-way through its target.
    QList<qsizetype> linkEnds;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            current = parentOf(current);
        } else {
            const QString candidate = childOf(current, part);
            struct stat st {};
            if (missing || ::lstat(QFile::encodeName(candidate).constData(), &st) != 0) {
                missing = true;
                current = candidate;
            } else if (S_ISLNK(st.st_mode)) {
                if (++links > 40) {
                    result.leftRoot = true; // a loop: never a place inside anything
                    break;
                }
                const QString target = QFile::decodeName(readLink(candidate));
                if (target.isEmpty()) {
                    result.leftRoot = true; // unreadable: no place we can vouch for
                    break;
                }
                if (target.startsWith(QLatin1Char('/')))
                    current = QStringLiteral("/");
                linkEnds.append(pending.size());
                pending = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
                if (!pending.isEmpty() && pending.size() > linkEnds.last())
                    continue;
            } else {
                current = candidate;
            }
        }
        while (!linkEnds.isEmpty() && pending.size() <= linkEnds.last())
            linkEnds.removeLast();
        if (root.isEmpty() || !linkEnds.isEmpty())
            continue;
        if (lexicallyInside(root, current))
            entered = true;
        else if (entered)
            result.leftRoot = true;
    }
    result.path = current;
    return result;
}

} // namespace

bool SafePath::isInside(const QString &root, const QString &path)
{
    if (root.isEmpty() || path.isEmpty() || root.contains(QChar(0)) || path.contains(QChar(0)))
        return false;
    const QString cleanRoot = QDir::cleanPath(QDir::current().absoluteFilePath(root));
    const QString cleanPath = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (!lexicallyInside(cleanRoot, cleanPath))
        return false;
    const QString realRoot = resolvePath(cleanRoot).path;
    const Resolved real = resolvePath(cleanPath, realRoot);
    return !real.leftRoot && lexicallyInside(realRoot, real.path);
}

QString SafePath::joinUnder(const QString &root, const QString &relative, QString *error)
{
    if (root.isEmpty())
        return refuse(error, QStringLiteral("empty root")), QString();
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.trimmed().isEmpty())
        return refuse(error, QStringLiteral("empty relative path")), QString();
    if (rel.contains(QChar(0)) || root.contains(QChar(0)))
        return refuse(error, QStringLiteral("NUL character in path")), QString();
    if (rel.startsWith(QLatin1Char('/')) || (rel.size() >= 2 && rel.at(1) == QLatin1Char(':')))
        return refuse(error, QStringLiteral("absolute path: %1").arg(relative)), QString();
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return refuse(error, QStringLiteral("parent step in path: %1").arg(relative)), QString();
    }
    const QString joined = QDir::cleanPath(QDir::cleanPath(root) + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    if (!isInside(root, joined) || joined == QDir::cleanPath(root))
        return refuse(error, QStringLiteral("path leaves its folder: %1").arg(relative)), QString();
    return joined;
}

bool SafePath::isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}
