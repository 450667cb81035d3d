#pragma once

#include "NetWork/GameDataRecords.h"

#include <QList>
#include <QString>

#include <optional>

// A game release made by tests/peers/game_release.py: the volumes of its main package and its
// tree as a content host serves them, and what the launch server says of it.
struct GameRelease
{
    // Makes the release in folder; none when the peer fails.
    static std::optional<GameRelease> make(const QString &folder, const QString &version);

    QString hostRoot; // what a content host serves
    QString version;
    // Volumes with urls "/<version>/<volume>", the archive name, the tree's files, the size.
    NxSDKDownloadInfoEx mainPackage;
    // Every file of the tree; urls "/<version>/tree/<path>".
    QList<RepaireFileInfo> files;

    // The tree's pak files as download items.
    QList<DownloadItem> pakItems() const;
    // A volume's bytes as the host has them.
    QByteArray volumeBytes(int index) const;
};
