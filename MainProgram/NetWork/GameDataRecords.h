#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <tuple>
#include <unordered_map>

// What the launch server says about the current game release, as the request-source client
// keeps it and the game's update code copies it out. Plain copyable values.

// One archive chunk (or pak file) to download. url is relative to a content host.
struct DownloadItem
{
    QString url;
    QString filename;
    QString path;
    QString md5;      // head-and-tail MD5
    QString full_md5; // whole-file MD5
    qint64 size = 0;
};

// One file of the main package.
struct NxSDKMainFile
{
    QString file_path;
    QString full_md5;
    qint64 size = 0;
};

// One file that an update removes.
struct DeletedFileEntry
{
    QString file_path;
    QString full_md5;
};

// The package download description.
struct NxSDKDownloadInfoEx
{
    QList<DownloadItem> chunks;
    QString firstChunkName;
    QList<NxSDKMainFile> mainFiles;
    qint64 totalBytes = 0;
    qint64 extraValue = 0;
};

// Why a file is in the repair list.
enum RepaireError : qint32 {
    FileDamaged = 4,
    FileMissing = 5,
};

// One file of a file manifest (pak manifest, repair manifest).
struct RepaireFileInfo
{
    QString file_path;
    QString full_md5;
    QString md5;
    QString url;
    qint64 size = 0;
    RepaireError error{}; // 0 as parsed
    bool checked = false;
};

// The kinds of content host.
enum class CdnType : int {
    MainPackage = 1,
    Pak = 2,
};

// The fastest content host of each kind: its base address and its round-trip time in ms.
using FastestCdnMap = std::unordered_map<CdnType, std::tuple<QString, int>>;

// The game's launch parameters from the game-data reply. The persistent ones go on every start,
// the one-time ones only while their update time is newer than the last start's.
struct LaunchGameParams
{
    QList<QString> persistent;
    QList<QString> oneTime;
    qint64 updateTime = 0;
    bool oneTimeValid = false;
};

// The parsed game-data reply with the package download manifest.
struct GameDataInfo
{
    NxSDKDownloadInfoEx downloadInfo;
    QList<DownloadItem> pakDownloadItems;
    qint64 pakDownloadBytes = 0;
    QList<DeletedFileEntry> deletedFiles;
    qint64 requiredDiskSpace = 0;
    QString region;
    QString env;
    QString serverVersion;
    QString launchPlatform;
    std::unordered_map<CdnType, QList<QString>> cdnNodes;
    bool useCdnSort = false;
    QList<QString> persistentLaunchParams;
    QList<QString> oneTimeLaunchParams;
    qint64 oneTimeLaunchParamsUpdateTime = 0;
    bool oneTimeLaunchParamsValid = false;
    QString updateStrategyType;
};

// One expected file of a local check: its size, its MD5 (lower-case hex), its path below the
// checked folder and its address below a download base.
struct FileInfo
{
    qint64 filetotalsz = 0;
    QString md5;
    QString unused; // not read by the checks
    QString filepath;
    QString fileurl;
};
