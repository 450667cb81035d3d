// The middle of a repair attempt: the installed files checked against the repair manifest on a
// worker thread, extra and damaged files deleted, and the damaged and missing ones turned into
// the repair list.
#include "Game/View/repair/gamerepairedialog.h"

#include "NetWork/RequestSourceClient.h"

#include "KiteProgressBar.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QThreadPool>
#include <QException>
#include <QtConcurrent>

#include <exception>

namespace {

const QString kPakStartSource = QStringLiteral("GameRepaireDialog.beginPakValidatePhase");
const QString kPakResultSource = QStringLiteral("GameRepaireDialog.slot_pakValidateFinished");

// The key by which the validator's index and the repair manifest index know a path.
QString normalisedPath(const QString &path)
{
    // Outer spaces, slash direction and letter case are taken out, so " Data\Paks\A.pak" and
    // "data/paks/a.pak" both give "data/paks/a.pak". A lookup that skips this step misses entries
    // spelled differently.
    QString key = path.trimmed();
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return key.toCaseFolded();
}

// A manifest path that names a file inside the root: relative, without ".." or empty steps.
bool pathStaysInside(const QString &root, const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('\\')))
        return false;
    // Both separators split, so "Paks\..\x" yields the step ".." and is refused, and "a//b" or a
    // trailing slash fails on its empty step. joinUnder then has the last word on what is left.
    const QStringList steps = trimmed.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString &step : steps) {
        if (step.isEmpty() || step == QLatin1String(".."))
            return false;
    }
    return !SafePath::joinUnder(root, trimmed).isEmpty();
}

// The exception's text, for the failure line.
QString exceptionText(const std::exception_ptr &exception)
{
    // An exception_ptr can only be read by throwing it again. QUnhandledException must be caught
    // before std::exception, which it derives from; otherwise the wrapper's text would hide the
    // real error inside. A wrapper that holds nothing falls through to the last line.
    try {
        std::rethrow_exception(exception);
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            return exceptionText(wrapped.exception());
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

} // namespace

// Each precondition is tested before startPakTask sets the phase and starts the worker, so a
// refused attempt ends on the error page with no file touched.
void GameRepaireDialog::beginPakValidatePhase()
{
    if (canceled)
        return;
    const QList<RepaireFileInfo> files = requestSource()->getRepairFileInfos();
    if (files.isEmpty()) {
        logFailure(QStringLiteral("repair_manifest_empty"), kPakStartSource, {});
        switch2UnKnowErrorPage();
        return;
    }
    const QString root = installRoot();
    if (root.isEmpty()) {
        logFailure(QStringLiteral("repair_install_path_empty"), kPakStartSource, {});
        switch2UnKnowErrorPage();
        return;
    }
    if (!checkManifestPaths(files, root))
        return;
    startPakTask(files, root);
}

bool GameRepaireDialog::checkManifestPaths(const QList<RepaireFileInfo> &files, const QString &root)
{
    // Before anything is touched: a path from the server that leaves the game folder would make
    // the repair delete or write outside it.
    for (const RepaireFileInfo &file : files) {
        // A blank path is passed over, while one bad path ends the whole attempt and not just its
        // own entry.
        if (file.file_path.trimmed().isEmpty() || pathStaysInside(root, file.file_path))
            continue;
        logFailure(QStringLiteral("repair_file_path_invalid"), kPakStartSource,
                   {{QStringLiteral("path"), file.file_path}});
        switch2UnKnowErrorPage();
        return false;
    }
    return true;
}

void GameRepaireDialog::startPakTask(const QList<RepaireFileInfo> &files, const QString &root)
{
    // Set before the task starts, because the progress and finish handlers ignore calls made in
    // another phase.
    phase = ValidatingPaks;
    if (!pakValidateWatcher)
        pakValidateWatcher = new QFutureWatcher<GamePaksValidateResult>(this);
    // The watcher is reused by later attempts. Connecting again without dropping the earlier
    // connection would run the finish slot twice for one result.
    disconnectPakWatcher();
    connect(pakValidateWatcher, &QFutureWatcherBase::finished, this, &GameRepaireDialog::slot_pakValidateFinished);
    if (pakValidator)
        pakValidator->requestCancel();
    // A new validator for each run: the cancel request just made stays with the old object, which
    // its own task may still hold, and does not stop this run.
    pakValidator = std::make_shared<GamePaksValidator>();
    pakValidator->setFileOperations(services.fileOperations);

    const GamePaksExpectIndex index = buildGamePaksExpectIndex(files, traceId);
    const QList<QString> scanRoots = collectInstallScanRoots(root);
    const std::function<void(int)> progress = toQueuedWeak(&GameRepaireDialog::onPakProgress);
    // The task holds its own share of the validator: it may outlive the dialog.
    std::shared_ptr<GamePaksValidator> validator = pakValidator;
    const QString trace = traceId;
    // The finish slot is connected before the future is set, so a task that ends at once is still
    // noticed. The lambda names only locals and captures them by value, so the worker never
    // reaches into the dialog.
    pakValidateWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [=] {
        return validator->validateAndCleanEx(index, root, scanRoots, true, progress, trace);
    }));
}

void GameRepaireDialog::onPakProgress(int percent)
{
    // Reports can arrive after a cancel or after validation has ended; they must not move the bar
    // then.
    if (!progressBar || canceled || phase != ValidatingPaks)
        return;
    // Validation fills the first half of the bar: 80 percent of the scan shows as 40, and the
    // finish slot sets 50.
    showProgress(percent * 0.5);
}

void GameRepaireDialog::slot_pakValidateFinished()
{
    if (canceled || phase != ValidatingPaks || !pakValidateWatcher)
        return;
    // A cancelled run may have stopped part way, so its result is dropped without an error page.
    if (pakValidator && pakValidator->isCancelRequested())
        return;
    GamePaksValidateResult result;
    // result() rethrows on this thread whatever the worker threw, so the call itself has to be
    // guarded.
    try {
        result = pakValidateWatcher->result();
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        if (attemptOpen)
            logFailure(QStringLiteral("repair_pak_validate_exception"), QString(),
                       {{QStringLiteral("pak validate failed:"), text}}, true);
        else
            qCritical().noquote() << "[GameRepaireDialog] pak validate failed:" << text;
        switch2UnKnowErrorPage();
        return;
    }
    qInfo().noquote() << "[GameRepaireDialog] pak validate finished scanned:" << result.scanned
                      << "deletedExtra:" << result.deleted_extra << "deletedBadMd5:" << result.deleted_invalid
                      << "deleteFailed:" << result.delete_failed_manifest.size()
                      << "missing file:" << result.missing_files.size();
    // Checked before the repair list is built, so no repair goes on over files that could not be
    // removed. The saved_paks flag is enough alone, so the logged count can be 0.
    if (!result.delete_failed_manifest.isEmpty() || result.saved_paks_delete_failed) {
        logFailure(QStringLiteral("repair_bad_file_delete_failed"), kPakResultSource,
                   {{QStringLiteral("deleteFailed"), QString::number(result.delete_failed_manifest.size())}});
        switch2UnKnowErrorPage();
        return;
    }
    showProgress(50);
    // Fills repairFiles, which has to be complete before control passes on to
    // slot_checkMd5Finished.
    if (!takeRepairList(result)) {
        logFailure(QStringLiteral("repair_manifest_miss"), kPakResultSource,
                   {{QStringLiteral("badMd5"), QString::number(result.bad_files.size())},
                    {QStringLiteral("missing"), QString::number(result.missing_files.size())}});
        switch2UnKnowErrorPage();
        return;
    }
    slot_checkMd5Finished();
}

bool GameRepaireDialog::takeRepairList(const GamePaksValidateResult &result)
{
    repairFiles.clear();
    QHash<QString, RepaireFileInfo> manifest;
    // Keys are normalised as in the lookup below. insert replaces, so of two manifest entries with
    // the same key the later one wins.
    for (const RepaireFileInfo &file : requestSource()->getRepairFileInfos()) {
        if (!file.file_path.isEmpty())
            manifest.insert(normalisedPath(file.file_path), file);
    }
    bool complete = true;
    const auto take = [&](const QList<GamePaksExpectEntry> &entries, RepaireError reason) {
        for (const GamePaksExpectEntry &entry : entries) {
            const auto found = manifest.constFind(normalisedPath(entry.relativePath));
            if (found == manifest.constEnd()) {
                qWarning().noquote() << "[GameRepaireDialog] pak validate file not in repair manifest:"
                                     << entry.relativePath;
                // The loop goes on so that each unmatched path gets logged. The false return then
                // makes the caller give up, even though repairFiles already holds the entries that
                // did match.
                complete = false;
                continue;
            }
            // A copy of the manifest's record goes into the list; only its error and checked
            // fields are changed.
            RepaireFileInfo file = found.value();
            file.error = reason;
            file.checked = true;
            repairFiles.append(file);
        }
    };
    take(result.bad_files, FileDamaged);
    take(result.missing_files, FileMissing);
    return complete;
}
