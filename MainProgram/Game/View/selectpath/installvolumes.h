#pragma once

#include "Game/View/selectpath/driveinfo.h"

#include "platform/MountTable.h"

#include <QList>
#include <QString>

// The volumes the install-path dialog may offer, and where on each it proposes the install.
namespace installvolumes {

// The fixed drives (fixedDriveMounts) without the read-only ones, in the table's order.
QList<MountTable::Mount> candidateMounts();

// The folder below which the install is proposed on the volume mounted at mountPoint: the
// parent of the program folder on the launcher's volume; the mount point when this user may
// create folders in it; the home folder when the volume holds it; else empty (not offered).
QString installBaseFor(const QString &mountPoint, bool isLauncherDrive, const QString &programDir,
                       const QString &homeDir);

// Whether this user may create entries in the folder.
bool canCreateIn(const QString &folder);

// The drives as the dialog lists them, each measured (free space, SSD); the volumes without an
// install base are left out with a log line.
QList<DriveInfo> collectDrives(const QString &programDir, const QString &homeDir);

} // namespace installvolumes
