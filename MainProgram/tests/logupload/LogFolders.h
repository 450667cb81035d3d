#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The launcher's log folders under the test's APPDATA, as the log-upload tests fill them.
namespace LogFolders {

// The logs root, "<APPDATA>/VeldmarkLauncherGlobal/Logs/".
QString root();
// Writes a file below the logs root (folders made); with a valid time, its modification time.
bool write(const QString &relative, const QByteArray &data, const QDateTime &modified = QDateTime());
// Bytes that do not compress.
QByteArray noise(qint64 size, quint32 seed);
// "{today}" and "{yesterday}" replaced by those dates as yyyyMMdd.
QString dated(QString text);
// The files below folder, relative to it and sorted.
QStringList filesBelow(const QString &folder);

} // namespace LogFolders
