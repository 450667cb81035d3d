#pragma once

#include "NetWork/GameDataRecords.h"

#include "platform/SafeRemoval.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// One file the manifest expects.
struct GamePaksExpectEntry
{
    QString relativePath; // the manifest path trimmed, '\' turned into '/', letter case kept
    QString fullMd5;      // may be empty: no MD5 to check
    qint64 size = 0;      // below 1: no size to check
};

// The expected files by relativePath case-folded.
using GamePaksExpectIndex = QHash<QString, GamePaksExpectEntry>;

// The outcome of one validation run; the callers decide on it.
struct GamePaksValidateResult
{
    int scanned = 0;         // files whose examination started
    int deleted_extra = 0;   // files not in the manifest removed (or gone by then)
    int deleted_invalid = 0; // files with a size or MD5 mismatch removed (or gone by then)
    QList<GamePaksExpectEntry> bad_files;              // every mismatched file no protection kept
    QList<GamePaksExpectEntry> missing_files;          // expected files no scanned file matched
    QList<GamePaksExpectEntry> delete_failed_manifest; // mismatched files whose removal failed
    bool saved_paks_delete_failed = false;             // the asked removal of Veldmark/Saved/Paks failed
};

// The index of the manifest's files; an entry with an empty path is skipped and the last of
// two entries with one key wins.
GamePaksExpectIndex buildGamePaksExpectIndex(const QList<RepaireFileInfo> &manifest, const QString &traceId);

// The folders directly under the install root, "Downloading" (the partial downloads) and
// links excepted, as absolute native paths; empty for an empty or absent root.
QList<QString> collectInstallScanRoots(const QString &installRoot);

// Brings an install folder in line with a manifest: deletes the files the manifest does not
// know and those whose size or MD5 differ from it, keeps the paths the game and the launcher
// write into, and reports the expected files that are absent. Runs on a worker thread; its
// cancel flag may be set from any thread. One validator serves one run: the flag is never
// cleared.
class GamePaksValidator : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GamePaksValidator)

public:
    using Progress = std::function<void(int)>;
    // The whole-file MD5 of path into digest, false when it cannot be had (cancel set before a
    // chunk included); called on several threads at once.
    using Hasher = std::function<bool(const QString &path, const std::atomic_bool &cancel, QString *digest)>;

    explicit GamePaksValidator(QObject *parent = nullptr);
    ~GamePaksValidator() override;

    // The calls every file and folder removal goes through; nullptr (the default) for the
    // system's. operations outlives the runs.
    void setFileOperations(const SafeRemoval::FileOperations *operations);

    // The MD5 the files are judged by; empty (the default) for the file's own.
    void setHasher(const Hasher &hasher);

    // Sets the cancel flag and returns its previous value.
    bool requestCancel();
    bool isCancelRequested() const;

    // Validates the scan roots and the top-level files of installPath by paths relative to
    // installPath (by file name when it is empty). removeSavedPaks first removes
    // installPath/Veldmark/Saved/Paks and expects nothing under it. An install path that is a
    // drive root, the home folder, an XDG base or user folder, a system folder or the
    // launcher's install root (or holds it) is neither scanned nor cleaned: every expected file
    // is reported missing. progress receives 0..100 on the worker thread.
    GamePaksValidateResult validateAndCleanEx(const GamePaksExpectIndex &index, const QString &installPath,
                                              const QList<QString> &scanRoots, bool removeSavedPaks,
                                              const Progress &progress, const QString &traceId);
    // Validates the scan roots by file name alone: nothing is consumed, protected or reported
    // missing. A scan root that validateAndCleanEx would refuse as its install path is skipped.
    GamePaksValidateResult validateAndClean(const GamePaksExpectIndex &index, const QList<QString> &scanRoots,
                                            const Progress &progress, const QString &traceId);

private:
    struct Run;
    struct AheadHash;
    class HashAhead;
    enum class Verdict { Keep, Bad, Stop };

    bool collectFiles(const QList<QString> &scanRoots, const QString &installPath, QStringList *files) const;
    void validateFiles(Run &run, const QStringList &files) const;
    Verdict checkFile(Run &run, const QString &path, const QString &key, HashAhead &ahead, qsizetype aheadIndex) const;
    bool md5Of(const QString &path, QString *digest) const;
    void removeBadFile(Run &run, const QString &path, const QString &reason, const GamePaksExpectEntry *entry,
                       const QString &actualMd5) const;
    bool removeFile(const QString &path, bool *gone) const;
    bool removeSavedPaksFolder(const QString &installPath, const QString &traceId) const;

    const SafeRemoval::FileOperations *m_operations = nullptr;
    Hasher m_hasher;
    std::atomic_bool m_cancel{false};
};
