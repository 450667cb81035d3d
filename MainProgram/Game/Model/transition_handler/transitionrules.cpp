/*
 * Holds the conditions and shared effects behind the transition rules. The conditions combine
 * version texts, update flags and a look at the disk; the effects set state, flags and recorded
 * source together so that handlers leave the context consistent. The updating flag keeps flows
 * apart: enterDeviceCheck refuses while it is set and raises it otherwise, and stopForMaintenance
 * and returnToContinue drop it.
 */
#include "Game/Model/transition_handler/transitionrules.h"

#include "Game/Model/game_status_context.h"
#include "platform/ProgramNames.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QVersionNumber>

#include <initializer_list>
#include <optional>

namespace transitionrules {

namespace {

// The names of the files directly in folder; none when it does not exist.
QStringList fileNamesIn(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // Hidden and system files count too. The order is irrelevant because callers look for any one
    // match.
    return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

bool endsWithAny(const QString &name, std::initializer_list<const char *> endings)
{
    for (const char *ending : endings) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseSensitive))
            return true;
    }
    return false;
}

// A ".pak" marks an unfinished run just as a ".tmp" does; file size and content are not looked at.
bool paksMarkPartial(const QString &folder)
{
    for (const QString &name : fileNamesIn(folder)) {
        if (endsWithAny(name, {".tmp", ".pak"}))
            return true;
    }
    return false;
}

bool majordataMarksPartial(const QString &folder, ZipVolumes zipVolumes)
{
    for (const QString &name : fileNamesIn(folder)) {
        if (endsWithAny(name, {".tmp", ".zip", ".7z.001", ".exe"}))
            return true;
        // "game.zip.002" has none of the endings above but contains ".zip.", so it counts under
        // ZipVolumes::Count only. "game.7z.002" counts in neither mode.
        if (zipVolumes == ZipVolumes::Count && name.contains(QLatin1String(".zip."), Qt::CaseSensitive))
            return true;
    }
    return false;
}

// The whole trimmed text as a version number; none when it is anything else.
std::optional<QVersionNumber> wholeVersion(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype suffix = 0;
    // suffix receives the index where parsing stopped. "1.0.3-beta" stops at 5 of 10 characters
    // and is rejected, while "1.0.3" stops at its end. Empty text needs its own test, since there
    // 0 equals the size.
    const QVersionNumber version = QVersionNumber::fromString(trimmed, &suffix);
    if (trimmed.isEmpty() || suffix != trimmed.size())
        return std::nullopt;
    return version;
}

} // namespace

bool hasLatest(const UpdateContext &context)
{
    return !context.latestGamePackageVersion().isEmpty();
}

bool hasInstalled(const UpdateContext &context)
{
    return !context.curGamePackageVersion().isEmpty();
}

// Says nothing about whether the server's version is known; updateDue adds that.
bool needsUpdate(const UpdateContext &context)
{
    return context.data().needUpdateMajor || context.data().needUpdatePak;
}

bool updateDue(const UpdateContext &context)
{
    return hasLatest(context) && needsUpdate(context);
}

bool installedCurrent(const UpdateContext &context)
{
    return hasLatest(context) && hasInstalled(context) && !needsUpdate(context);
}

bool partialDownloadPresent(const UpdateContext &context, ZipVolumes zipVolumes)
{
    // Installed 1.0 and latest 1.1 give "1.0_1.1"; with nothing installed the name is "_1.1".
    // Files left by a run towards another latest version therefore lie under another name and are
    // not found.
    const QString name = QStringLiteral("%1_%2").arg(context.curGamePackageVersion(),
                                                      context.latestGamePackageVersion());
    // Both folders are looked at; either one is enough.
    const bool paks = paksMarkPartial(context.downloadingPaksDirOf(name));
    const bool majordata = majordataMarksPartial(context.downloadingMajordataDirOf(name), zipVolumes);
    if (!paks && !majordata)
        return false;
    qInfo().noquote().nospace() << "[StateMachine] " << name << " has file ";
    return true;
}

bool gameClientPresent(const UpdateContext &context)
{
    const QString root = context.data().installRootPath;
    // Without this test an empty root would give a path starting with "/", and the client would be
    // looked for at the top of the file system.
    if (root.isEmpty())
        return false;
    return QFileInfo::exists(QDir::toNativeSeparators(root + QLatin1Char('/')
                                                      + QLatin1String(programs::kGameClient)));
}

bool enterDeviceCheck(UpdateContext &context, GameResourceState source, const char *handlerName)
{
    // Tested before anything is written, so a refused call leaves state and recorded source as
    // they were.
    if (context.data().updating) {
        qWarning().noquote() << QStringLiteral("[StateMachine] ignore %1 because updating is true ")
                                    .arg(QLatin1String(handlerName));
        return false;
    }
    // The ResourceFetching rules read this later to choose the state a failed check returns to.
    context.SetStatebeforeDeviceChecking(source);
    context.SetUpdating(true);
    context.setCurrentState(DeviceValidChecking);
    return true;
}

void stopForMaintenance(UpdateContext &context)
{
    context.SetUpdating(false);
    context.setCurrentState(Maintaining);
    clearUpdate(context);
    // A source left behind would still describe the flow that was just ended.
    context.SetStatebeforeDeviceChecking(None);
}

void clearUpdate(UpdateContext &context)
{
    // Both must go: needsUpdate is true when either one is set.
    context.SetNeedUpdateMajor(false);
    context.SetNeedUpdatePak(false);
}

void clearDownloading(UpdateContext &context)
{
    context.updateCurDownloadingDirToMemory(QString());
    context.updateDownloadingVersionToMemory(QString());
    context.updateDownloadingGamePackageEnvToMemory(QString());
    context.updateDownloadingGamePackageRegionToMemory(QString());
    context.updateDownloadingGamePackagePlatformToMemory(QString());
    context.SetDownloadingZipExists(false);
}

// The downloading values can be cleared without losing the partial files, because
// partialDownloadPresent builds its folder name from the installed and latest versions instead.
void returnToContinue(UpdateContext &context)
{
    context.setCurrentState(GameDownloadContinue);
    context.SetUpdating(false);
    clearDownloading(context);
}

QString versionCheckMessage(const QString &latest, const QString &installed)
{
    // Both texts must parse completely, otherwise both are compared as text. For 1.0.10 against
    // 1.0.9, the numbers give 10 > 9 and so "2"; as text, "1" sorts before "9" and the answer
    // would be "3".
    const std::optional<QVersionNumber> latestNumber = wholeVersion(latest);
    const std::optional<QVersionNumber> installedNumber = wholeVersion(installed);
    bool newer = false;
    // 1.0 and 1.0.0 are the same version.
    if (latestNumber && installedNumber)
        newer = QVersionNumber::compare(latestNumber->normalized(), installedNumber->normalized()) > 0;
    else
        newer = QString::compare(latest, installed, Qt::CaseSensitive) > 0;
    // Equal versions give "3" as well, which can happen when only needUpdatePak is set.
    return newer ? QStringLiteral("2") : QStringLiteral("3");
}

} // namespace transitionrules
