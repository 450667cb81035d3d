/*
 * Appends files to a program and gets them out again. The layout is the bare program, the file
 * contents, a table of 24-byte records and a 16-byte tail with the record count and the magic.
 * Reading starts at the tail and works backwards, so the program's own size need not be known.
 * LauncherPayload::write and tableOf must agree on this layout; readTable and extract both go
 * through tableOf.
 */
#include "LauncherPayload.h"

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The array is 9 bytes long with its closing zero, so comparisons and copies name the length 8.
constexpr char kMagic[] = "VMLPAY01";
constexpr qint64 kTailSize = 16;
// The id takes bytes 0 to 3, bytes 4 to 7 are zero, the offset starts at 8 and the size at 16, all
// little-endian.
constexpr qint64 kRecordSize = 24;
// Contents are copied in pieces of at most 1 MiB, so a large entry is not held in memory whole.
constexpr qint64 kChunk = 1 << 20;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A partial read counts as failure.
bool readAt(QFile &file, qint64 offset, char *data, qint64 size)
{
    return file.seek(offset) && file.read(data, size) == size;
}

// The table of an open file, or the reason it has none.
QList<LauncherPayload::Entry> tableOf(QFile &file, QString *error)
{
    const qint64 fileSize = file.size();
    char tail[kTailSize];
    if (fileSize < kTailSize || !readAt(file, fileSize - kTailSize, tail, kTailSize)) {
        setError(error, QStringLiteral("no payload tail"));
        return {};
    }
    if (std::memcmp(tail + 8, kMagic, 8) != 0) {
        setError(error, QStringLiteral("no payload magic"));
        return {};
    }
    const quint64 count = qFromLittleEndian<quint64>(tail);
    // The limit comes before the multiplication and the allocation below, so a damaged count can
    // neither overflow the table size nor ask for a huge buffer.
    if (count > quint64(LauncherPayload::kMaxEntries)) {
        setError(error, QStringLiteral("payload count %1 too large").arg(count));
        return {};
    }
    const qint64 tableSize = qint64(count) * kRecordSize;
    // A 1000-byte file with two records has its table at 1000 - 16 - 48 = 936. A negative start
    // means that the count does not fit the file.
    const qint64 tableStart = fileSize - kTailSize - tableSize;
    QByteArray table(tableSize, Qt::Uninitialized);
    if (tableStart < 0 || !readAt(file, tableStart, table.data(), tableSize)) {
        setError(error, QStringLiteral("payload table unreadable"));
        return {};
    }
    QList<LauncherPayload::Entry> entries;
    for (qint64 i = 0; i < qint64(count); ++i) {
        const char *record = table.constData() + i * kRecordSize;
        const quint64 offset = qFromLittleEndian<quint64>(record + 8);
        const quint64 size = qFromLittleEndian<quint64>(record + 16);
        // Subtracting avoids the overflow that offset + size could have, and the first test keeps
        // the subtraction from wrapping. With the table at 936 and an offset of 900, a size of 36
        // passes and 37 fails.
        if (offset > quint64(tableStart) || size > quint64(tableStart) - offset) {
            setError(error, QStringLiteral("payload entry %1 outside the file").arg(i));
            return {};
        }
        entries.append({qFromLittleEndian<quint32>(record), qint64(offset), qint64(size)});
    }
    return entries;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of zero counts as failure, which rules out an endless loop.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The size is counted from the bytes copied, so the table describes what was really written.
bool appendFile(QFile &out, const QString &path, qint64 *size, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
        return false;
    }
    *size = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            setError(error, QStringLiteral("cannot copy %1").arg(path));
            return false;
        }
        *size += chunk.size();
    }
    return true;
}

} // namespace

// The list is empty both on failure and for a table without records. The error text is written on
// failure alone, so pass in an empty string to tell the two apart.
QList<LauncherPayload::Entry> LauncherPayload::readTable(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return {};
    }
    return tableOf(file, error);
}

LauncherPayload::Status LauncherPayload::extract(const QString &path, quint32 id, const QString &target, unsigned mode,
                                                 QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return Status::Unreadable;
    }
    // Kept locally because the caller's error may be null; an empty list without a reason is a
    // valid table and leads to NotFound.
    QString reason;
    const QList<Entry> entries = tableOf(file, &reason);
    if (entries.isEmpty() && !reason.isEmpty()) {
        setError(error, reason);
        return Status::Unreadable;
    }
    // If an id occurs twice, the first record wins.
    const auto found = std::find_if(entries.cbegin(), entries.cend(), [id](const Entry &e) { return e.id == id; });
    if (found == entries.cend()) {
        setError(error, QStringLiteral("no payload entry %1").arg(id));
        return Status::NotFound;
    }
    // Done before the target is opened, so a failure here leaves an existing target untouched.
    if (!file.seek(found->offset)) {
        setError(error, QStringLiteral("payload entry %1 unreadable").arg(id));
        return Status::Unreadable;
    }
    // An existing file is emptied, and a symbolic link as last path component makes the call fail.
    // The mode given here applies to a new file alone and is reduced by the umask; the fchmod
    // below sets it for both cases.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          mode);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        return Status::TargetFailed;
    }
    ::fchmod(fd, mode);
    Status status = Status::Ok;
    // An entry of 2.5 MiB takes three rounds: 1, 1 and 0.5 MiB. Input that ends early gives
    // ShortRead, and the target then holds just the part written so far.
    for (qint64 left = found->size; left > 0 && status == Status::Ok;) {
        const QByteArray chunk = file.read(qMin(left, kChunk));
        if (chunk.isEmpty())
            status = Status::ShortRead;
        else if (!writeAll(fd, chunk.constData(), chunk.size()))
            status = Status::TargetFailed;
        left -= chunk.size();
    }
    // The descriptor is closed after a failure too. An error on close can report a write that
    // failed late, but it does not replace an earlier status.
    if (::close(fd) != 0 && status == Status::Ok)
        status = Status::TargetFailed;
    if (status != Status::Ok)
        setError(error, QStringLiteral("payload entry %1 not written to %2").arg(id).arg(target));
    return status;
}

// The output is removed before the inputs are read, so it must not name the bare program or one of
// the files.
bool LauncherPayload::write(const QString &bare, const QList<QPair<quint32, QString>> &files, const QString &out,
                            QString *error)
{
    if (files.size() > kMaxEntries) {
        setError(error, QStringLiteral("too many payload entries"));
        return false;
    }
    QFile::remove(out);
    QFile output(out);
    if (!output.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(out, output.errorString()));
        return false;
    }
    qint64 ignored = 0;
    if (!appendFile(output, bare, &ignored, error))
        return false;
    QByteArray table;
    for (const auto &[id, path] : files) {
        // The position is the end of everything written so far. A bare program of 1000 bytes with
        // files of 300 and 50 gives offsets 1000 and 1300, a table at 1350 and a total of 1350 +
        // 48 + 16 = 1414 bytes.
        Entry entry{id, output.pos(), 0};
        if (!appendFile(output, path, &entry.size, error))
            return false;
        // Zeroed so that the four unused bytes after the id have a fixed value.
        char record[kRecordSize] = {};
        qToLittleEndian<quint32>(entry.id, record);
        qToLittleEndian<quint64>(quint64(entry.offset), record + 8);
        qToLittleEndian<quint64>(quint64(entry.size), record + 16);
        table.append(record, kRecordSize);
    }
    char tail[kTailSize];
    qToLittleEndian<quint64>(quint64(files.size()), tail);
    std::memcpy(tail + 8, kMagic, 8);
    table.append(tail, kTailSize);
    // QFile buffers its writes; flushing here brings a late failure, such as a full disk, into the
    // result.
    if (output.write(table) != table.size() || !output.flush()) {
        setError(error, QStringLiteral("cannot write %1").arg(out));
        return false;
    }
    output.close();
    // The result begins with the bare program and has to be executable itself: mode 0755.
    return QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
}
