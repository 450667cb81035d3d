#pragma once

#include <QString>

// The folder layout of a game installation, the game state file "game.conf.dat" and the keys
// kept in it and in "app.conf.dat". The launcher's game code, its views and its dialogs all
// take these names from here.
//
//   ROOT/SDKGamedata/Version/game.conf.dat          the installed package
//   ROOT/SDKGamedata/Paks                           the game's pak files
//   ROOT/Downloading/DIR/Majordata                  the main-package archive being downloaded
//   ROOT/Downloading/DIR/SDKGamedata/Paks           the pak files being downloaded
//   ROOT/Downloading/DIR/SDKGamedata/Version/game.conf.dat   its downloading copy
//   ROOT/Veldmark/Binaries/Win64                    the game's client executables
//   ROOT/Veldmark/Saved/{Paks,PersistentDownloadDir,PSOConfig}
namespace GameFolderLayout {

inline const QString kSdkGameDataFolder = QStringLiteral("SDKGamedata");
inline const QString kVersionFolder = QStringLiteral("Version");
inline const QString kPaksFolder = QStringLiteral("Paks");
inline const QString kDownloadingFolder = QStringLiteral("Downloading");
inline const QString kMajordataFolder = QStringLiteral("Majordata");
inline const QString kGameConfFileName = QStringLiteral("game.conf.dat");
inline const QString kGameFolder = QStringLiteral("Veldmark");
inline const QString kBinariesFolder = QStringLiteral("Binaries");
inline const QString kWin64Folder = QStringLiteral("Win64");
inline const QString kSavedFolder = QStringLiteral("Saved");
inline const QString kPersistentDownloadFolder = QStringLiteral("PersistentDownloadDir");
inline const QString kPsoConfigFolder = QStringLiteral("PSOConfig");
// The game's own version text, Veldmark/Saved/Version/Version.txt under the local data root.
inline const QString kVersionTextFile = QStringLiteral("Version.txt");

// Keys of "game.conf.dat".
inline const QString kGamePackageVersion = QStringLiteral("gamePackageVersion");
inline const QString kGamePackageEnv = QStringLiteral("gamePackageEnv");
inline const QString kGamePackageRegion = QStringLiteral("gamePackageRegion");
inline const QString kGamePackagePlatform = QStringLiteral("gamePackagePlatform");
inline const QString kMainPackageRV = QStringLiteral("mainPackageRV");
inline const QString kPakRV = QStringLiteral("pakRV");
inline const QString kGameInstallTime = QStringLiteral("GameInstallTime");
// Keys of "game.conf.dat" and of "app.conf.dat"; the install binding holds the first too.
inline const QString kVeldmarkrPath = QStringLiteral("VeldmarkrPath");
inline const QString kGameStartTime = QStringLiteral("GameStartTime");

// The platform committed for a package whose platform was blank.
inline const QString kDefaultPlatform = QStringLiteral("nx");
// Dates in the two files.
inline const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace GameFolderLayout
