#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One volume the install-path dialog offers. On Linux a drive is a mount point: rootPath and
// driveLetter both hold it, and it is the key the recommendation orders by.
struct DriveInfo
{
    QString rootPath;
    QString driveLetter;
    qint64 bytesAvailable = 0; // -1 when it cannot be measured
    qint64 bytesTotal = 0;
    bool isSsd = false;
    bool isSystemDrive = false;   // holds "/"
    bool isLauncherDrive = false; // holds the launcher's program folder
    // The folder below which the install folder is proposed (see installBaseFor).
    QString installBase;
};

// The games folder and the product folder of a proposed install path.
inline constexpr char kGamesFolderName[] = "VeldmarkGamesGlobal";
inline constexpr char kProductFolderName[] = "Veldmark";

// The drive to recommend for an install of required bytes: the index into drives, -1 when the
// list is empty. A free figure that cannot be measured counts as enough.
int recommendedDriveIndex(const QList<DriveInfo> &drives, qint64 required);

// base + "VeldmarkGamesGlobal/Veldmark" (withGamesFolder) or base + "Veldmark", cleaned, with
// "/" as the separator.
QString installPathFrom(const QString &base, bool withGamesFolder);

// The seven fields of a drive for the log line.
QString describeDrive(const DriveInfo &drive);
