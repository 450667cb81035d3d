#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// The path an unlinkat(2) call names: the folder its descriptor stands for (as the kernel
// reports it in /proc/self/fd) joined with the name, or the name itself for AT_FDCWD. Removal
// seams in the tests compare it with the path they mean to fail or watch.
inline QString pathAtFolderFd(int folderFd, const char *name)
{
    if (folderFd == AT_FDCWD)
        return QFile::decodeName(name);
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folderFd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0)
        return QFile::decodeName(name);
    return QFile::decodeName(QByteArray(target, int(length))) + QLatin1Char('/') + QFile::decodeName(name);
}
