#pragma once

#include "Game/Model/gameresourcestate.h"

#include <QString>

class UpdateContext;

// The tests and the shared effects the transition handlers are made of. All of them read and
// write the update context only.
namespace transitionrules {

// L: the launch server has announced its version.
bool hasLatest(const UpdateContext &context);
// I: "game.conf.dat" records an installed version.
bool hasInstalled(const UpdateContext &context);
// U: the main package or the paks are out of date.
bool needsUpdate(const UpdateContext &context);
// L and U: the announced version has to be downloaded.
bool updateDue(const UpdateContext &context);
// L and I and not U: the installed game is current.
bool installedCurrent(const UpdateContext &context);

// Which names in the download's major-data folder mark an unfinished download besides the
// archive and installer endings: volumes of a split zip ("game.zip.002") or not.
enum class ZipVolumes { Count, Ignore };
// P: the download that the installed and the latest version name has files of an unfinished
// run (listed without recursion, compared case-sensitively). Logs the folder name when so.
bool partialDownloadPresent(const UpdateContext &context, ZipVolumes zipVolumes);
// E: the game client stands in the install root.
bool gameClientPresent(const UpdateContext &context);

// The device check before a download, an update or a continued download, entered from source:
// false, with a warning naming handlerName, while another flow is under way.
bool enterDeviceCheck(UpdateContext &context, GameResourceState source, const char *handlerName);

// A run ended without an install: GameDownloadContinue, no flow under way, the downloading
// values cleared (the partial download stays on disk to be continued).
void returnToContinue(UpdateContext &context);

// The launch server refused the game data while a check was pending: Maintaining, no flow
// under way, nothing due, no device check pending.
void stopForMaintenance(UpdateContext &context);

// Both update flags false.
void clearUpdate(UpdateContext &context);
// The downloading folder name, version, env, region and platform emptied in memory, and no
// archive download pending; the folder on disk stays.
void clearDownloading(UpdateContext &context);

// The game version check's answer when the check found an update: "2" when latest is newer
// than installed, "3" otherwise. Versions made of dotted numbers throughout compare as
// numbers (1.0.10 is newer than 1.0.9); any other text compares code unit by code unit.
QString versionCheckMessage(const QString &latest, const QString &installed);

} // namespace transitionrules
