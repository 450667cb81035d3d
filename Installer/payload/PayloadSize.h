#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Where the installer's payload is read from, and the size of the launcher archive in it,
// which the space checks multiply. Tests point both elsewhere.

// The program's own file (/proc/self/exe) unless a test named another.
QString carriedPayloadFile();
// An empty path restores the program's own file.
void setCarriedPayloadFile(const QString &file);

using PayloadSizeSource = std::function<qint64()>;

// The source's answer, else the size of entry 1 of the carried payload; 0 without one.
qint64 launcherArchiveSize();
// Replaces the source; an empty one restores the carried payload's size.
void setLauncherArchiveSizeSource(PayloadSizeSource source);
