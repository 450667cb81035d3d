/*
 * Compares installed game files with a manifest and deletes those that are unlisted or differ in
 * size or MD5. A run first collects all file paths, then derives a case-folded key for each,
 * starts hashing the files that need it on a small pool, and judges the files one by one in walk
 * order. The two public validations differ in their key, relative path or bare file name, and only
 * the first reports bad and missing files and spares protected folders. One atomic cancel flag is
 * shared by the walk, the hashing and the judging.
 */
#include "Game/gamepaksvalidator.h"

#include "Common/filecheck.h"
#include "NxSDKTools/NxSDKTools.h"

#include "log/NxSdkTraceLogManager.h"
#include "platform/RemovalChecks.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Step = TraceLogEnum::GameStatusModelStep;

namespace {

const QString kNotInManifest = QStringLiteral("not_in_manifest");
const QString kSizeMismatch = QStringLiteral("size_mismatch");
const QString kMd5Mismatch = QStringLiteral("md5_mismatch");
// Written in lower case because it is compared with case-folded keys.
const QString kSavedPaksKey = QStringLiteral("veldmark/saved/paks");

QString tag(Step step, const QString &traceId)
{
    return QStringLiteral("[GamePaksValidator]")
           + NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameStatusModel, step,
                                                                   traceId);
}

// Why the folder is none to clean: the uninstaller's rule for whole-folder removal (home, XDG
// base and user folders, system folders, the launcher's own install root), or empty.
QString cleaningRefusal(const QString &folder)
{
    return folderRemovalRefusal(folder, NxSDKTools::installRootDir());
}

bool isOrUnder(const QString &key, const QString &folderKey)
{
    // The slash makes this a folder test, not a text prefix: "veldmark/saved/a" lies under
    // "veldmark/saved", while "veldmark/saved2/a" does not.
    return key == folderKey || key.startsWith(folderKey + QLatin1Char('/'));
}

QString normalisedPath(const QString &path)
{
    // Turns an entry such as "Engine\Paks\A.pak" into "Engine/Paks/A.pak", the separator the keys
    // of scanned files use. Letter case is kept here, as the entry's path is also reported;
    // folding happens when the key is made.
    QString normal = path.trimmed();
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normal;
}

bool isUnderSavedPaks(const GamePaksExpectEntry &entry)
{
    return isOrUnder(normalisedPath(entry.relativePath).toCaseFolded(), kSavedPaksKey);
}

QString rootSamples(const QList<QString> &roots)
{
    QStringList samples;
    // Three roots at most, to keep the log line short.
    for (const QString &root : roots.mid(0, 3))
        samples.append(FileCheck::shortForLog(root));
    return samples.join(QLatin1Char(','));
}

// Which of the two validations runs.
struct RunMode
{
    QString name;
    bool byRelativePath = false; // relative keys, consumed entries, protections, bad and missing lists
};

// The end-of-run counters that only the final log line shows.
class ValidateLogSummary
{
public:
    explicit ValidateLogSummary(const QString &traceId)
        : m_traceId(traceId)
    {
    }

    // The mode is passed in because a run cancelled while collecting files logs "scan" instead of
    // its own mode.
    void finish(const QString &mode, const GamePaksValidateResult &result, bool canceled) const
    {
        qInfo().noquote() << tag(canceled ? Step::Validator_Run_Canceled : Step::Validator_Run_Finished, m_traceId)
                          << "validator finish mode" << mode << "canceled" << canceled << "scanned" << result.scanned
                          << "deleted_extra" << result.deleted_extra << "deleted_invalid" << result.deleted_invalid
                          << "delete_failed_manifest" << result.delete_failed_manifest.size()
                          << "bad_files_reported" << result.bad_files.size() << "missing_reported"
                          << result.missing_files.size() << "md5_read_failed" << md5_read_failed
                          << "md5_not_provided" << md5_not_provided << "protected_kept" << protected_kept;
    }

    // Counts files whose manifest entry has no MD5, including those that then fail on their size.
    int md5_not_provided = 0;
    int md5_read_failed = 0;
    // Counts both unlisted files in the game's save folder and files in the protected folders.
    int protected_kept = 0;

private:
    QString m_traceId;
};

} // namespace

// The state of one validation, handed from step to step so that the validator itself keeps nothing
// about a run.
struct GamePaksValidator::Run
{
    Run(const GamePaksExpectIndex &expected, const QString &trace, const RunMode &runMode, const Progress &report)
        : index(expected)
        , remaining(expected)
        , traceId(trace)
        , mode(runMode)
        , progress(report)
        , summary(trace)
    {
    }

    // Held by reference and never changed, so the caller's index must outlive the run.
    const GamePaksExpectIndex &index;
    // A working copy that shrinks: in relative-path mode a scanned file takes its entry out, and
    // what is left at the end is missing on disk.
    GamePaksExpectIndex remaining;
    QString traceId;
    RunMode mode;
    const Progress &progress;
    QString installPath;
    GamePaksValidateResult result;
    ValidateLogSummary summary;
};

// The MD5 of one file hashed ahead of its turn, with the file's identity when it was hashed.
struct GamePaksValidator::AheadHash
{
    // False when either the stat or the hashing failed, a cancelled hash included.
    bool ok = false;
    QString md5;
    struct stat st = {};
};

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Device and inode catch a file replaced under the same name; size and the modification time,
    // down to nanoseconds, catch one rewritten in place.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Files hashed at once: the hashing of one file keeps one core busy, and a few readers at a
// time still read each file in long runs.
constexpr int kParallelHashes = 4;

} // namespace

// Hashes the files that will need their MD5, several at a time, while the run judges the files
// one after another in the walk's order. A file whose turn comes is judged on its digest only
// when it is still the file that was hashed; otherwise it is hashed again at its turn.
class GamePaksValidator::HashAhead
{
public:
    HashAhead(const GamePaksValidator &validator, const QStringList &files, QList<qsizetype> indices)
        : m_validator(validator)
        , m_indices(std::move(indices))
    {
        if (m_indices.isEmpty())
            return;
        // Two threads at least, even on a single core, and four at most: 1 core gives 2, 3 give 3
        // and 16 give 4.
        m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, kParallelHashes));
        QStringList paths;
        paths.reserve(m_indices.size());
        // Slot n of the results belongs to entry n of the indices, which is what claim() and md5()
        // rely on.
        for (qsizetype index : std::as_const(m_indices))
            paths.append(files.at(index));
        // The workers call back into the validator through this pointer, so it must stay alive
        // until the destructor has waited for them.
        const GamePaksValidator *self = &validator;
        m_future = QtConcurrent::mapped(&m_pool, std::move(paths), [self](const QString &path) {
            AheadHash hash;
            // The identity is taken before reading. A write during the hashing then shows up as a
            // difference when the file's turn comes.
            if (::stat(QFile::encodeName(path).constData(), &hash.st) == 0)
                hash.ok = self->md5Of(path, &hash.md5);
            return hash;
        });
    }
    ~HashAhead()
    {
        // A run left early: the hashes still running see the cancel flag or are not needed.
        m_future.cancel();
        // Cancelling only keeps further files from starting. The wait is needed because running
        // workers still use the validator.
        m_future.waitForFinished();
    }
    HashAhead(const HashAhead &) = delete;
    HashAhead &operator=(const HashAhead &) = delete;

    // The slot of the file at index when it is hashed ahead, else -1. Called for every index
    // in increasing order.
    qsizetype claim(qsizetype index)
    {
        // Compares with the next pending index only, which works because the indices ascend. With
        // files 2 and 5 to hash, index 2 gets slot 0, index 5 gets slot 1 and the others get -1; a
        // skipped call would leave the later slots unclaimed.
        if (m_next < m_indices.size() && m_indices.at(m_next) == index)
            return m_next++;
        return -1;
    }

    // The MD5 of the file at path whose slot is given (-1: none), waiting for its hash.
    bool md5(qsizetype slot, const QString &path, QString *digest)
    {
        if (slot >= 0) {
            // Blocks until this file's hash is ready, so the judging never overtakes the hashing.
            const AheadHash hash = m_future.resultAt(int(slot));
            // A hash that failed because of a cancel is not tried again; the caller checks the
            // flag and stops.
            if (!hash.ok && m_validator.isCancelRequested())
                return false;
            struct stat now;
            // Falls through to a fresh hash when the first attempt failed or the file has changed
            // since, so one passing read error does not decide the outcome.
            if (hash.ok && ::stat(QFile::encodeName(path).constData(), &now) == 0 && sameFile(now, hash.st)) {
                *digest = hash.md5;
                return true;
            }
        }
        return m_validator.md5Of(path, digest);
    }

private:
    const GamePaksValidator &m_validator;
    const QList<qsizetype> m_indices;
    qsizetype m_next = 0;
    QThreadPool m_pool;
    QFuture<AheadHash> m_future;
};

// Builds the lookup table from manifest paths, keyed by the normalised path in folded case.
// Entries that differ only in letter case or in slash direction therefore share one key.
GamePaksExpectIndex buildGamePaksExpectIndex(const QList<RepaireFileInfo> &manifest, const QString &traceId)
{
    GamePaksExpectIndex index;
    int conflicts = 0;
    for (const RepaireFileInfo &file : manifest) {
        if (file.file_path.isEmpty())
            continue;
        const GamePaksExpectEntry entry{normalisedPath(file.file_path), file.full_md5, file.size};
        const QString key = entry.relativePath.toCaseFolded();
        const auto previous = index.constFind(key);
        // A repeat with the same size and MD5 passes silently. A different size or MD5 is logged
        // and counted, but does not stop the build.
        if (previous != index.constEnd()
            && (previous->fullMd5.compare(entry.fullMd5, Qt::CaseInsensitive) != 0 || previous->size != entry.size)) {
            qWarning().noquote() << tag(Step::Validator_ManifestIndex_ConflictingDuplicate, traceId)
                                 << "duplicate manifest path with conflicting metadata:"
                                 << FileCheck::shortForLog(entry.relativePath) << "previous_size" << previous->size
                                 << "new_size" << entry.size << "previous_md5" << previous->fullMd5 << "new_md5"
                                 << entry.fullMd5;
            ++conflicts;
        }
        // Replaces an earlier entry of the same key, so the last one in the manifest counts.
        index.insert(key, entry);
    }
    qInfo().noquote() << tag(Step::Validator_ManifestIndex_Finished, traceId) << "manifest index entries"
                      << manifest.size() << "indexed" << index.size() << "conflicting_duplicates" << conflicts;
    return index;
}

// Lists the direct subfolders of the install root as scan roots. Files lying directly in the root
// are not covered here; collectFiles() adds them from the install path.
QList<QString> collectInstallScanRoots(const QString &installRoot)
{
    QList<QString> roots;
    if (installRoot.isEmpty() || !QFileInfo::exists(installRoot))
        return roots;
    // A link to a folder is not walked: it may lead anywhere on the machine.
    const QFileInfoList folders = QDir(installRoot).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo &folder : folders) {
        // The "Downloading" folder is left out in any letter case, so its contents are neither
        // judged nor deleted through these roots.
        if (folder.fileName().compare(QStringLiteral("Downloading"), Qt::CaseInsensitive) != 0)
            roots.append(QDir::toNativeSeparators(folder.absoluteFilePath()));
    }
    return roots;
}

GamePaksValidator::GamePaksValidator(QObject *parent)
    : QObject(parent)
{
}

GamePaksValidator::~GamePaksValidator() = default;

// The operations are not copied or owned: they must outlive their use here. With null,
// removeFile() falls back to the system's own.
void GamePaksValidator::setFileOperations(const SafeRemoval::FileOperations *operations)
{
    m_operations = operations;
}

// The hasher is called from several pool threads at once, so it must be safe to run in parallel,
// and it should be set before a run starts.
void GamePaksValidator::setHasher(const Hasher &hasher)
{
    m_hasher = hasher;
}

// Used by the pool threads and by the judging alike. The cancel flag goes along so that a long
// read can be ended early.
bool GamePaksValidator::md5Of(const QString &path, QString *digest) const
{
    return m_hasher ? m_hasher(path, m_cancel, digest) : FileCheck::fileMd5(path, m_cancel, digest);
}

// Returns whether a cancel had been requested before this call. The atomic exchange lets another
// thread call it during a run, and just one of several callers sees false.
bool GamePaksValidator::requestCancel()
{
    return m_cancel.exchange(true);
}

bool GamePaksValidator::isCancelRequested() const
{
    return m_cancel.load();
}

// Validates by relative path. The order matters: refuse protected folders, remove the saved paks
// if asked, list the files, drop the removed paks from the expectations, then judge. A cancel
// while listing returns before anything is judged, with no missing files reported.
GamePaksValidateResult GamePaksValidator::validateAndCleanEx(const GamePaksExpectIndex &index,
                                                             const QString &installPath,
                                                             const QList<QString> &scanRoots, bool removeSavedPaks,
                                                             const Progress &progress, const QString &traceId)
{
    Run run(index, traceId, RunMode{QStringLiteral("relative_path"), true}, progress);
    run.installPath = installPath;
    qInfo().noquote() << tag(Step::Validator_Run_Start, traceId) << "validator start mode relative_path expected"
                      << index.size() << "install_path" << FileCheck::shortForLog(installPath) << "scan_root_count"
                      << scanRoots.size() << "scan_root_samples" << rootSamples(scanRoots);
    const QString refusal = installPath.isEmpty() ? QString() : cleaningRefusal(installPath);
    if (!refusal.isEmpty()) {
        // Cleaning such a folder would delete the user's, the launcher's or the system's files:
        // nothing is touched, and the caller sees nothing of the manifest in place.
        qCritical().noquote() << tag(Step::Validator_Run_Start, traceId)
                              << "refusing to validate a protected folder, nothing scanned or removed:"
                              << FileCheck::shortForLog(installPath) << refusal;
        run.result.missing_files = index.values();
        run.summary.finish(run.mode.name, run.result, false);
        return run.result;
    }
    // Done before listing, so that deleted files do not appear in the list. A failure is recorded
    // and the run goes on.
    if (removeSavedPaks && !installPath.isEmpty() && !removeSavedPaksFolder(installPath, traceId))
        run.result.saved_paks_delete_failed = true;
    QStringList files;
    if (!collectFiles(scanRoots, installPath, &files)) {
        run.summary.finish(QStringLiteral("scan"), run.result, true);
        return run.result;
    }
    // The paks were removed on purpose and must not be reported missing. If their removal failed,
    // the leftovers now count as unlisted and are kept by the save-folder rule in checkFile().
    if (removeSavedPaks)
        run.remaining.removeIf([](const GamePaksExpectIndex::iterator &it) { return isUnderSavedPaks(it.value()); });
    validateFiles(run, files);
    run.summary.finish(run.mode.name, run.result, isCancelRequested());
    return run.result;
}

// Validates by bare file name. Lookups use the folded file name without folders, so the index must
// be keyed that way. Several files of the same name are all judged against the same entry.
GamePaksValidateResult GamePaksValidator::validateAndClean(const GamePaksExpectIndex &index,
                                                           const QList<QString> &scanRoots,
                                                           const Progress &progress, const QString &traceId)
{
    Run run(index, traceId, RunMode{QStringLiteral("filename"), false}, progress);
    qInfo().noquote() << tag(Step::Validator_Run_Start, traceId) << "validator start mode filename expected"
                      << index.size() << "scan_root_count" << scanRoots.size() << "scan_root_samples"
                      << rootSamples(scanRoots);
    QList<QString> roots;
    for (const QString &root : scanRoots) {
        // Empty or absent roots pass this test and are skipped later by collectFiles(). A
        // protected root is dropped by itself and the other roots are still validated.
        const QString refusal = root.isEmpty() || !QFileInfo::exists(root) ? QString() : cleaningRefusal(root);
        if (!refusal.isEmpty()) {
            qCritical().noquote() << tag(Step::Validator_Run_Start, traceId)
                                  << "refusing to validate a protected folder, skipped:" << FileCheck::shortForLog(root)
                                  << refusal;
            continue;
        }
        roots.append(root);
    }
    QStringList files;
    if (!collectFiles(roots, QString(), &files)) {
        run.summary.finish(QStringLiteral("scan"), run.result, true);
        return run.result;
    }
    validateFiles(run, files);
    run.summary.finish(run.mode.name, run.result, isCancelRequested());
    return run.result;
}

// Gathers the complete list before any file is judged, so deletions cannot disturb the walk and
// the total for the progress is known. Returns false only on a cancel.
bool GamePaksValidator::collectFiles(const QList<QString> &scanRoots, const QString &installPath,
                                     QStringList *files) const
{
    const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
    for (const QString &root : scanRoots) {
        const QFileInfo info(root);
        // A root that is itself a link is skipped, in line with the rule that links to folders are
        // not entered.
        if (root.isEmpty() || !info.exists() || info.isSymLink())
            continue;
        // Without FollowSymlinks the walk lists a link as itself and never enters one.
        QDirIterator it(root, filter, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (isCancelRequested())
                return false;
            files->append(it.next());
        }
    }
    if (installPath.isEmpty() || !QFileInfo::exists(installPath))
        return true;
    // Without the subdirectories flag this lists only files directly in the install folder, which
    // the scan roots, being its subfolders, do not contain.
    QDirIterator top(installPath, filter);
    while (top.hasNext()) {
        if (isCancelRequested())
            return false;
        files->append(QFileInfo(top.next()).absoluteFilePath());
    }
    return true;
}

void GamePaksValidator::validateFiles(Run &run, const QStringList &files) const
{
    const qsizetype total = files.size();
    const QDir base(run.installPath);
    QStringList keys;
    keys.reserve(total);
    // With the install path "/games/v", the file "/games/v/Engine/A.pak" gets the key
    // "engine/a.pak". In file-name mode, or without an install path, the key is "a.pak".
    for (const QString &path : files)
        keys.append(run.mode.byRelativePath && !run.installPath.isEmpty()
                        ? QDir::fromNativeSeparators(base.relativeFilePath(path)).toCaseFolded()
                        : QFileInfo(path).fileName().toCaseFolded());
    // The files whose turn will ask for their MD5 as they stand now: found (a relative key is
    // consumed by its first file) and of the expected size.
    QList<qsizetype> toHash;
    // Stands in for the removal of entries that checkFile() does later, so this forecast picks the
    // same files without touching the remaining entries.
    QSet<QString> taken;
    for (qsizetype i = 0; i < total; ++i) {
        const GamePaksExpectIndex &lookup = run.mode.byRelativePath ? run.remaining : run.index;
        const auto it = lookup.constFind(keys.at(i));
        if (it == lookup.constEnd() || (run.mode.byRelativePath && taken.contains(keys.at(i))))
            continue;
        // Marked before the size test, because the first file uses up the entry even when its size
        // is wrong.
        taken.insert(keys.at(i));
        // An expected size below 1 means no size to compare, so the file is hashed. A file of the
        // wrong size is left out, as it is rejected without its MD5.
        if (it->size < 1 || it->size == QFileInfo(files.at(i)).size())
            toHash.append(i);
    }
    // Hashing starts right here. On each way out of this method the destructor waits for the
    // workers.
    HashAhead ahead(*this, files, std::move(toHash));
    for (qsizetype i = 1; i <= total; ++i) {
        if (isCancelRequested())
            return;
        ++run.result.scanned;
        // Claimed for each file, including those without a hash, to keep the slots in step.
        const qsizetype slot = ahead.claim(i - 1);
        if (checkFile(run, files.at(i - 1), keys.at(i - 1), ahead, slot) == Verdict::Stop)
            return;
        // Reports after every second file and after the last one. With 5 files the values are 40,
        // 80 and 100.
        if (run.progress && (i % 2 == 0 || i == total))
            run.progress(int(std::clamp<qint64>(i * 100 / total, 0, 100)));
    }
    // After a cancel the remaining entries may just be unvisited, so they must not be listed as
    // missing.
    if (isCancelRequested())
        return;
    if (run.mode.byRelativePath) {
        for (const GamePaksExpectEntry &entry : std::as_const(run.remaining)) {
            run.result.missing_files.append(entry);
            qInfo().noquote() << tag(Step::Validator_ExpectedFile_Missing, run.traceId)
                              << "expected file missing under scanRoots:" << FileCheck::shortForLog(entry.relativePath);
        }
    }
    // Also covers an empty file list, where the loop reports nothing.
    if (run.progress)
        run.progress(100);
}

// Judges one file: look up its entry, compare the size, then the MD5, then apply the protections,
// and remove it if it is still bad. Stop is returned only for a cancel noticed while hashing.
GamePaksValidator::Verdict GamePaksValidator::checkFile(Run &run, const QString &path, const QString &key,
                                                        HashAhead &ahead, qsizetype aheadIndex) const
{
    const QString shown = FileCheck::shortForLog(path);
    const qint64 actualSize = QFileInfo(path).size();
    GamePaksExpectEntry entry;
    bool found = false;
    if (run.mode.byRelativePath) {
        const auto it = run.remaining.constFind(key);
        if (it != run.remaining.constEnd()) {
            entry = it.value();
            // One entry accepts one file. A second file whose path differs only in letter case
            // finds nothing and is treated as unlisted.
            run.remaining.erase(it);
            found = true;
        }
    } else {
        const auto it = run.index.constFind(key);
        if (it != run.index.constEnd()) {
            entry = it.value();
            found = true;
        }
    }
    QString reason;
    QString actualMd5;
    if (found) {
        if (entry.fullMd5.isEmpty())
            ++run.summary.md5_not_provided;
        // The size goes first because it needs no reading: 900 bytes where 1000 are expected is a
        // mismatch whatever the content.
        if (entry.size >= 1 && entry.size != actualSize) {
            reason = kSizeMismatch;
        } else if (!ahead.md5(aheadIndex, path, &actualMd5)) {
            // A false result has two causes: a cancel ends the run, while a read error concerns
            // this file alone.
            if (isCancelRequested())
                return Verdict::Stop;
            ++run.summary.md5_read_failed;
            qWarning().noquote() << tag(Step::Validator_Md5Read_Failed, run.traceId) << "md5 read failed, keep file"
                                 << shown << "actual_size" << actualSize << "expected_size" << entry.size
                                 << "expected_md5_provided" << !entry.fullMd5.isEmpty();
            // A failed read does not prove the content wrong, so the file stays. Its entry is
            // already used up, so it is listed neither as bad nor as missing.
            return Verdict::Keep;
        } else if (entry.fullMd5.isEmpty()) {
            qWarning().noquote() << tag(Step::Validator_Md5Check_SkippedNoExpectedMd5, run.traceId)
                                 << "manifest full_md5 empty, skip md5 check" << shown << "actual_size" << actualSize
                                 << "expected_size" << entry.size;
            return Verdict::Keep;
        } else if (actualMd5.compare(entry.fullMd5, Qt::CaseInsensitive) != 0) {
            // Reached only with a digest actually read and an expected one present.
            reason = kMd5Mismatch;
        } else {
            return Verdict::Keep;
        }
    } else {
        reason = kNotInManifest;
        // What the game saves itself is not the manifest's business.
        if (run.mode.byRelativePath && isOrUnder(key, QStringLiteral("veldmark/saved"))) {
            ++run.summary.protected_kept;
            return Verdict::Keep;
        }
    }
    // Unlike the save-folder rule above, these protections also cover files listed in the
    // manifest: a wrong size or MD5 there is logged, but the file is neither deleted nor reported
    // as bad.
    if (run.mode.byRelativePath) {
        QString protection;
        if (isOrUnder(key, QStringLiteral("engine/.system")))
            protection = QStringLiteral("engine_system:");
        else if (isOrUnder(key, QStringLiteral("sdkgamedata/version")))
            protection = QStringLiteral("sdk_version:");
        if (!protection.isEmpty()) {
            ++run.summary.protected_kept;
            qInfo().noquote() << tag(Step::Validator_ProtectedFile_Kept, run.traceId) << "skip delete for protected file"
                              << shown << "reason" << protection + reason;
            return Verdict::Keep;
        }
        // Recorded before the removal is tried, so the entry is reported whether or not the file
        // can be deleted.
        if (found)
            run.result.bad_files.append(entry);
    }
    removeBadFile(run, path, reason, found ? &entry : nullptr, actualMd5);
    return Verdict::Bad;
}

// Deletes one rejected file and counts the result by reason. The entry is null for a file the
// manifest does not list.
void GamePaksValidator::removeBadFile(Run &run, const QString &path, const QString &reason,
                                      const GamePaksExpectEntry *entry, const QString &actualMd5) const
{
    const QString shown = FileCheck::shortForLog(path);
    qInfo().noquote() << tag(Step::Validator_FileRemoval_Start, run.traceId) << "delete" << reason << shown;
    // Read before the removal, since a deleted file has no size left to log.
    const qint64 actualSize = QFileInfo(path).size();
    bool gone = false;
    if (!removeFile(path, &gone)) {
        // Only files with an entry are reported to the caller as not deletable; for an unlisted
        // file the failure appears in the log alone.
        if (entry)
            run.result.delete_failed_manifest.append(*entry);
        qWarning().noquote() << tag(Step::Validator_FileRemoval_Failed, run.traceId) << "delete failed" << shown
                             << "reason" << reason << "actual_size" << actualSize << "expected_size"
                             << (entry ? entry->size : -1) << "actual_md5" << actualMd5 << "actual_md5_available"
                             << !actualMd5.isEmpty() << "expected_md5" << (entry ? entry->fullMd5 : QString());
        return;
    }
    if (reason == kNotInManifest)
        ++run.result.deleted_extra;
    else
        ++run.result.deleted_invalid;
}

// Returns true when the path no longer exists afterwards, so a file that someone else removed
// first counts as success.
bool GamePaksValidator::removeFile(const QString &path, bool *gone) const
{
    static const SafeRemoval::FileOperations systemOperations{};
    const SafeRemoval::FileOperations &operations = m_operations ? *m_operations : systemOperations;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    // lstat looks at a link itself, so a link whose target is gone is still found and removed.
    if (::lstat(encoded.constData(), &st) != 0) {
        *gone = errno == ENOENT;
        return *gone;
    }
    // A read-only file gets its owner's write permission back first; a link is removed as
    // itself, so nothing is ever changed through one.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(encoded.constData(), (st.st_mode & 07777) | S_IWUSR);
    if (operations.unlinkAt(AT_FDCWD, encoded.constData(), 0) == 0)
        return true;
    *gone = errno == ENOENT;
    // The file may vanish between the lstat and the unlink; that is no failure either. Other
    // errors, such as a missing permission on the folder, are.
    return *gone;
}

bool GamePaksValidator::removeSavedPaksFolder(const QString &installPath, const QString &traceId) const
{
    const QString separator = QDir::separator();
    const QString folder = installPath + separator + QStringLiteral("Veldmark") + separator + QStringLiteral("Saved")
                           + separator + QStringLiteral("Paks");
    struct stat st;
    // Nothing to remove is a success. Any other lstat error falls through, and the removal itself
    // decides the result.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 && errno == ENOENT)
        return true;
    if (NxSDKTools::removeDirectoryLongPathRecursively(folder, true, false, m_operations))
        return true;
    qWarning().noquote() << tag(Step::Validator_SavedPaksRemoval_Failed, traceId) << "delete Saved/Paks failed"
                         << FileCheck::shortForLog(folder);
    return false;
}
