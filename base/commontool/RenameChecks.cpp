// CommonSDKTools: waiting until a file may be renamed, blocking or through a checker.
#include "commontool/CommonSDKTools.h"

#include "commontool/FileRenameAvailabilityChecker.h"
#include "commontool/RenameAvailability.h"

#include <QMetaObject>

// Blocks the calling thread; false covers both a time-out and an invalid request.
bool CommonSDKTools::waitUntilFileAvailableForRename(const QString &path, int timeoutMs)
{
    return RenameAvailability::waitFor(path, timeoutMs) == RenameAvailability::Available;
}

FileRenameAvailabilityChecker *CommonSDKTools::waitUntilFileAvailableForRenameAsync(
    const QString &path, int timeoutMs, QObject *parent)
{
    auto *checker = new FileRenameAvailabilityChecker(parent);
    // Queued, so the caller has the checker in hand before the check starts. With the checker as
    // context, the call is dropped if the checker is deleted first.
    QMetaObject::invokeMethod(
        checker, [checker, path, timeoutMs] { checker->startCheckAsync(path, timeoutMs); },
        Qt::QueuedConnection);
    return checker;
}
