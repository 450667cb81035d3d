/*
 * Gives tests a made-up mount table and a second way to count directory entries. The fixture keeps
 * its mount lines in memory and rewrites the whole table on each addMount, while disks and
 * partitions are written straight through SysRootFixture. pythonEntryCount uses none of that
 * state: it runs a Python walk over real folders and parses the number printed.
 */
#include "DriveFixture.h"

#include "TestEnvironment.h"

namespace {

// The kernel's escapes for the blanks of a path in the table.
QString escaped(const QString &path)
{
    QString text = path;
    // The backslash must go first: replaced last, it would also hit the one in \040 and give
    // \134040.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\134"))
        .replace(QLatin1Char(' '), QStringLiteral("\\040"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\011"));
}

// An entry is counted before the skip tests, so a skipped folder adds one and its contents
// nothing.
const char kWalk[] = R"(
import os, sys
mode, root, others = sys.argv[1], sys.argv[2], set(sys.argv[3:])
skip = {"$recycle.bin", "system volume information", "windows", "recovery", "!@#1sjxnrgth",
        "documents and settings"}
count, stack = 0, [root]
while stack:
    folder = stack.pop()
    for entry in os.scandir(folder):
        count += 1
        if not entry.is_dir(follow_symlinks=False):
            continue
        path = os.path.join(folder, entry.name)
        if mode == "drive" and (entry.name.lower() in skip or path in others):
            continue
        stack.append(path)
print(count)
)";

} // namespace

DriveFixture::DriveFixture(const QString &sysRoot)
    : m_sysRoot(sysRoot)
{
    // Without mounts the table is a single newline, so the file exists from the start.
    writeTable();
}

void DriveFixture::addMount(const QString &mountPoint, const QString &fsType, int major, int minor,
                            const QString &root)
{
    // The first mount gets id 100, and with it shared:100 and /dev/fixture100.
    const int id = 100 + int(m_lines.size());
    m_lines.append(QStringLiteral("%1 1 %2:%3 %4 %5 rw,relatime shared:%1 - %6 /dev/fixture%1 rw")
                       .arg(id)
                       .arg(major)
                       .arg(minor)
                       .arg(escaped(root), escaped(mountPoint), fsType));
    writeTable();
}

void DriveFixture::addDisk(const QString &name, int major, int minor, Removable removable) const
{
    m_sysRoot.addDisk(name, major, minor, false);
    if (removable != Removable::Unreadable)
        m_sysRoot.write(QStringLiteral("/sys/block/") + name + QStringLiteral("/removable"),
                        removable == Removable::Yes ? "1\n" : "0\n");
}

void DriveFixture::addPartition(const QString &disk, const QString &name, int major, int minor) const
{
    m_sysRoot.addPartition(disk, name, major, minor);
}

void DriveFixture::writeTable() const
{
    m_sysRoot.write(QStringLiteral("/proc/self/mountinfo"), (m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

quint64 pythonEntryCount(const QString &mode, const QString &root, const QStringList &otherDrives)
{
    const QByteArray out = TestEnvironment::runPython(QString::fromLatin1(kWalk), QStringList{mode, root} + otherDrives);
    bool ok = false;
    const quint64 count = out.toULongLong(&ok);
    // Output that is no number becomes the largest quint64, which no real count equals.
    return ok ? count : quint64(-1);
}
