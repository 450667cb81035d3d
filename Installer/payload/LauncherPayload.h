#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The files the installer carries, appended to its own ELF file: the entries' bytes, then a
// table of 24-byte records (id and a reserved word as 32-bit, offset and size as 64-bit, all
// little-endian), then a 16-byte tail: the entry count (64-bit) and the magic "VMLPAY01".
// Entry 1 is the launcher archive, entry 3 the 7-Zip program.
class LauncherPayload
{
public:
    static constexpr quint32 kArchive = 1;
    static constexpr quint32 kSevenZip = 3;
    static constexpr int kMaxEntries = 16;

    struct Entry
    {
        quint32 id = 0;
        qint64 offset = 0;
        qint64 size = 0;
    };

    enum class Status { Ok, NotFound, Unreadable, ShortRead, TargetFailed };

    // Reads the table of file. Refuses (empty, with the reason) a file without the magic, with
    // more than kMaxEntries entries, or with an entry that does not lie inside the file before
    // the table.
    static QList<Entry> readTable(const QString &file, QString *error = nullptr);

    // Streams entry id of file into target: truncated, opened without following a link, made
    // with mode. NotFound when the table is sound but lacks the id, Unreadable when the table
    // or the entry cannot be read, ShortRead when the file ends inside the entry,
    // TargetFailed when the target cannot be opened or written.
    static Status extract(const QString &file, quint32 id, const QString &target, unsigned mode,
                          QString *error = nullptr);

    // Writes out as bare followed by the given files as entries (id, path) and the table;
    // out gets mode 0755. False with the reason when a file cannot be read or out written.
    static bool write(const QString &bare, const QList<QPair<quint32, QString>> &files, const QString &out,
                      QString *error = nullptr);
};
