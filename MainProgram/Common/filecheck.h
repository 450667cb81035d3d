#pragma once

#include <QString>

#include <atomic>
#include <functional>

// What the pak validator and the full MD5 verifier share: the whole-file MD5 they judge files
// by, and the short form of long paths in their log lines.
namespace FileCheck {

// Bytes fed to the hash at a time; a cancel request is seen within one chunk.
inline constexpr qint64 kMd5ChunkBytes = 2097152;

// The lower-case hex MD5 of the whole file into digest. False when the file cannot be opened
// read-only as a regular file, when cancel is set before a chunk, or when a read returns no
// data before the end. onChunk, when set, receives the length of each chunk read.
bool fileMd5(const QString &path, const std::atomic_bool &cancel, QString *digest,
             const std::function<void(qint64)> &onChunk = {});

// A text over 120 characters as its first 57, "..." and its last 60; shorter ones unchanged.
QString shortForLog(const QString &text);

} // namespace FileCheck
