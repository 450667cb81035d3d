#pragma once

#include "Game/View/selectpath/selectpathenvironment.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Volumes as folders of a temporary root: each has a free figure and a disk kind; a path is
// measured on the volume folder that holds it. The launcher lives in "<root>/fast/Launcher/bin".
class SelectPathTestWorld
{
public:
    SelectPathTestWorld();
    // Volumes named below shownRoot (an absolute path that need not exist) instead of the
    // temporary root, for pictures with short paths; nothing is created there.
    explicit SelectPathTestWorld(const QString &shownRoot);

    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const;
    QString programDir() const { return path(QStringLiteral("fast/Launcher/bin")); }
    // A volume folder of the root with its free bytes and kind; returns its path.
    QString addVolume(const QString &name, qint64 freeBytes, bool isSsd, bool isLauncher = false);
    // The folder the picker answers next; empty plays a cancelled picker.
    void setPicked(const QString &folder) { m_picked = folder; }
    // The folder is measured as holding the game's client.
    void markInstalled(const QString &folder) { m_installed.append(folder); }
    SelectPathEnvironment environment() const;

private:
    QTemporaryDir m_root;
    QList<DriveInfo> m_drives;
    QString m_picked;
    QString m_shownRoot;
    QStringList m_installed;
};
