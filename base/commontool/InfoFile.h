#pragma once

#include "groundkit_global.h"

#include <QJsonArray>
#include <QRecursiveMutex>
#include <QString>

class QIODevice;

// Internals of the hashed JSON info files, shared with the programs that read and write the
// same files with their own rules. The public operations are CommonSDKTools' own.

// Result of one read attempt; status codes:
// 0 read and verified, 1 missing, 2 cannot open, 3 empty, 4 no line feed (no hash line),
// 5 hash mismatch, 6 not JSON or not an array.
struct LoadJsonResult
{
    int status = 1;
    QJsonArray array;
};

namespace InfoFile {

enum LoadStatus {
    Loaded = 0,
    Missing = 1,
    Unreadable = 2,
    Empty = 3,
    NoHashLine = 4,
    HashMismatch = 5,
    NotJsonArray = 6,
};

// The one process-wide lock every public info-file operation holds for its whole run; the ones
// that write also hold the file's InfoFileLock, against writers in other processes.
GROUNDKIT_EXPORT QRecursiveMutex &infoFileMutex();

GROUNDKIT_EXPORT LoadJsonResult loadJsonFromFileOnce(const QString &path);
// Re-reads while the hash does not match (a writer in another process), 25 ms apart.
GROUNDKIT_EXPORT LoadJsonResult loadJsonFromFileWithRetry(const QString &path, int attempts = 3);
// Writes in place under the file's InfoFileLock; a failure can leave a partial file.
GROUNDKIT_EXPORT bool saveJsonToFileDirect(const QString &path, const QJsonArray &array);
// PlatformFiles::replaceFile of the hashed bytes (a new file is made 0600). On failure the old
// file stays as it was and the ".tmp" file is removed.
GROUNDKIT_EXPORT bool saveJsonToFileAtomicReplace(const QString &path, const QJsonArray &array);
GROUNDKIT_EXPORT bool writeJsonWithHash(QIODevice &device, const QJsonArray &array);
GROUNDKIT_EXPORT bool fileHasContent(const QString &path);

} // namespace InfoFile
