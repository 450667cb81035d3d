#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Dump files made by a test, with the times a test needs them to have.
namespace DumpFiles {

// Writes the file (making its folders) and sets its modification time.
bool write(const QString &path, const QByteArray &data, const QDateTime &modified);
// Writes the file with its modification time ageSeconds in the past.
bool writeAged(const QString &path, const QByteArray &data, int ageSeconds);
bool setModified(const QString &path, const QDateTime &modified);
// What the file system says of the file's creation (its birth time, where it keeps one; else
// its modification time), in seconds since the epoch.
qint64 creationSeconds(const QString &path);
// Writes the file as write() does, made again until the file system records its creation in a
// later second than previousSeconds (false when that has not happened within 5 s).
bool writeBornAfter(const QString &path, const QByteArray &data, const QDateTime &modified, qint64 previousSeconds);
QByteArray sha256Hex(const QByteArray &data);

} // namespace DumpFiles
