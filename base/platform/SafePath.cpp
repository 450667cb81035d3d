#include "platform/SafePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The path with its longest existing prefix replaced by that prefix's canonical form.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            rest.prepend(existing);
            existing.clear();
            break;
        }
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString base = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    if (base.isEmpty())
        base = existing;
    if (rest.isEmpty())
        return base;
    return QDir::cleanPath(base + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool lexicallyInside(const QString &root, const QString &path)
{
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

bool SafePath::isInside(const QString &root, const QString &path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    if (!lexicallyInside(cleanRoot, cleanPath))
        return false;
    return lexicallyInside(resolvedPath(cleanRoot), resolvedPath(cleanPath));
}

QString SafePath::joinUnder(const QString &root, const QString &relative, QString *error)
{
    if (root.isEmpty())
        return refuse(error, QStringLiteral("empty root")), QString();
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.trimmed().isEmpty())
        return refuse(error, QStringLiteral("empty relative path")), QString();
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
