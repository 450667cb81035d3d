/*
 * Parses the kernel's mount table into records and answers path questions against them. Both
 * isDriveRoot and mountPointOf bring the asked path into comparable form first and then read the
 * table afresh, so nothing is cached and a mount made since the last call counts. A table that
 * yields no mounts leaves only "/" known as a drive root.
 */
#include "platform/MountTable.h"

#include "platform/SysRoot.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool parseDevice(const QByteArray &field, quint32 *major, quint32 *minor)
{
    const qsizetype colon = field.indexOf(':');
    if (colon <= 0)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    *major = field.left(colon).toUInt(&majorOk);
    *minor = field.mid(colon + 1).toUInt(&minorOk);
    return majorOk && minorOk;
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": six fixed fields,
// optional fields up to a lone "-", then the type, the source and the super-block options.
bool parseLine(const QByteArray &line, MountTable::Mount *mount)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 10)
        return false;
    // The search starts at index 6, past the fixed fields, so a "-" among those is not taken for
    // the separator. In the line shown above it stands at 7, which puts the type at 8 and the
    // source at 9.
    const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
    if (separator < 0 || separator + 2 >= fields.size())
        return false;
    if (!parseDevice(fields.at(2), &mount->major, &mount->minor))
        return false;
    mount->root = MountTable::decodeField(fields.at(3));
    mount->mountPoint = MountTable::decodeField(fields.at(4));
    mount->fsType = MountTable::decodeField(fields.at(separator + 1));
    mount->source = MountTable::decodeField(fields.at(separator + 2));
    mount->readOnly = fields.at(5).split(',').contains(QByteArrayLiteral("ro"));
    return !mount->mountPoint.isEmpty();
}

bool contains(const QString &folder, const QString &path)
{
    if (folder == QLatin1String("/") || folder == path)
        return true;
    // The added slash keeps siblings apart: "/mnt/data" holds "/mnt/data/x" but not
    // "/mnt/database".
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QList<MountTable::Mount> MountTable::read()
{
    return parse(SysRoot::read(QStringLiteral("/proc/self/mountinfo")));
}

QList<MountTable::Mount> MountTable::parse(const QByteArray &text)
{
    QList<Mount> mounts;
    for (const QByteArray &line : text.split('\n')) {
        Mount mount;
        if (parseLine(line.trimmed(), &mount))
            mounts.append(mount);
    }
    return mounts;
}

QString MountTable::decodeField(const QByteArray &field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size() && isOctalDigit(field.at(i + 1))
            && isOctalDigit(field.at(i + 2)) && isOctalDigit(field.at(i + 3))) {
            // Three bits per digit: "\040" gives 0, 4 << 3 and 0, together 32, a blank. The bytes
            // are gathered first and decoded as UTF-8 only at the end, since one character may
            // span several escapes.
            bytes.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
        } else {
            bytes.append(field.at(i));
        }
    }
    return QString::fromUtf8(bytes);
}

QString MountTable::comparablePath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool MountTable::isDriveRoot(const QString &path)
{
    const QString wanted = comparablePath(path);
    if (wanted == QLatin1String("/"))
        return true;
    const QList<Mount> mounts = read();
    for (const Mount &mount : mounts) {
        if (QDir::cleanPath(mount.mountPoint) == wanted)
            return true;
    }
    return false;
}

QString MountTable::mountPointOf(const QString &path)
{
    const QString wanted = comparablePath(path);
    QString best;
    const QList<Mount> mounts = read();
    for (const Mount &mount : mounts) {
        const QString point = QDir::cleanPath(mount.mountPoint);
        // With "/" and "/mnt/data" mounted, "/mnt/data/x" matches both, and the longer one wins
        // whatever the table's order.
        if (contains(point, wanted) && point.size() > best.size())
            best = point;
    }
    return best;
}
