#pragma once

#include "Game/View/selectpath/driveinfo.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// What the install-path dialog learns about a path: the mount point of its volume (its
// "letter"), the space free there for this user (-1 when it cannot be measured) and whether
// the volume lies on solid-state disks.
struct PathFacts
{
    QString mountPoint;
    qint64 freeBytes = -1;
    bool isSsd = true;
    // The folder itself: it lists something; the game's client lies directly in it.
    bool hasEntries = false;
    bool holdsGame = false;
};

// The folder facts of PathFacts as the disk tells them.
void readFolderFacts(const QString &path, PathFacts *facts);

// The dialog's reach into the machine, replaceable for tests: the launcher's program folder,
// the volume list, the folder picker (empty when cancelled) and the measure of a path.
struct SelectPathEnvironment
{
    QString programDir;
    std::function<QList<DriveInfo>()> drives;
    std::function<QString(QWidget *parent)> pickFolder;
    std::function<PathFacts(const QString &path)> measure;

    // The real machine: the drives of installvolumes::collectDrives, QFileDialog, and the
    // volume of the deepest existing folder of a path.
    static SelectPathEnvironment system();
};
