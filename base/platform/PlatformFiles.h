#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFileDevice;

// File replacement that never leaves a reader in another process without a complete file:
// the new bytes go to "<path>.tmp", are flushed to disk, and rename(2) swaps them in.
class GROUNDKIT_EXPORT PlatformFiles
{
public:
    enum class ReplaceResult { Replaced, LockTimedOut, OpenFailed, WriteFailed, RenameFailed };

    // Writes data to "<path>.tmp", fsyncs it, renames it over path and fsyncs the folder, all
    // while holding the path's InfoFileLock, so two processes replacing one file never share
    // the ".tmp" file. An existing target keeps its mode; a new one gets newFileMode.
    // On failure the old file is left as it was and only the ".tmp" file is removed.
    static bool replaceFileAtomically(const QString &path, const QByteArray &data,
                                      QString *error = nullptr, unsigned newFileMode = 0644);
    // The same, telling which step failed.
    static ReplaceResult replaceFile(const QString &path, const QByteArray &data,
                                     unsigned newFileMode, QString *error = nullptr);
    // rename(2) from over to (replacing it), then fsync of the target's folder.
    static bool renameOver(const QString &from, const QString &to, QString *error = nullptr);
    // Renames from to to only when to does not exist yet (renameat2 with RENAME_NOREPLACE, so
    // the check and the rename are one step); a rename used as a claim between processes must
    // never replace another file. False, with to untouched, when it exists or the rename fails.
    static bool renameNoReplace(const QString &from, const QString &to, QString *error = nullptr);
    // Sets the file's modification time to now.
    static bool touch(const QString &path);
    // Flushes an open file's data to disk.
    static bool syncFile(QFileDevice &file);
    // fsync of a folder, so a rename inside it survives a power loss.
    static bool syncFolder(const QString &folder);

    // The one free-space check of the suite. freeBytes is the space available to this user on
    // the volume of path, or of its deepest existing folder when path does not exist yet; -1
    // when it cannot be measured. Env VELDMARK_FREE_BYTES (a decimal number) replaces the
    // measurement for every path, so tests can play a full or an unmeasurable disk.
    static qint64 freeBytes(const QString &path);
    // Whether need bytes fit into free. An unknown free figure (negative) passes, with one
    // warning; an unknown need (negative: a size that did not compute) fails, with one warning.
    static bool hasRoomFor(qint64 free, qint64 need);
};
