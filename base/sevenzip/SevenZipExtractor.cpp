/*
 * Runs 7-Zip twice per extraction: a blocking listing that supplies the totals, then an
 * asynchronous unpacking whose output feeds m_progress. A timer moves the displayed percentage
 * towards the real one, so progress signals come from the ticks and not from the output handlers.
 * Failures and warnings are reported as soon as they are known, while a clean exit lets the
 * display reach 100 first. Every outcome passes through finishRun, which lets one through per run.
 * The state is unguarded, so the methods that drive a run belong on the object's own thread.
 */
#include "sevenzip/SevenZipExtractor.h"

#include "groundkit_settings.h"
#include "log/NxSdkTraceLogManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 50;
// Pause between the display reaching 100 and finished(true).
constexpr int kSuccessDelayMs = 300;
// A listing reads only the archive's headers; this bound only keeps a hung tool from blocking
// the extraction thread for ever.
constexpr int kListingTimeoutMs = 120000;
constexpr int kDestroyWaitMs = 30000;
const char kProgramName[] = "7zz";

const QString &tag()
{
    static const QString text = QStringLiteral("[SevenZipExtractor] ");
    return text;
}

bool isDiskFull(const QString &text)
{
    // The comparison is case-sensitive and covers a Chinese message as well as English ones, so a
    // new wording has to be added here to be recognised.
    return text.contains(QString::fromUtf8("磁盘空间不足")) || text.contains(QLatin1String("disk full"))
           || text.contains(QLatin1String("not enough space"))
           || text.contains(QLatin1String("No space left on device"));
}

} // namespace

// The process and the timer are children of this object, so moving it to another thread takes them
// along.
SevenZipExtractor::SevenZipExtractor(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_progressTimer(new QTimer(this))
    , m_outputDecoder(QStringDecoder::System)
    , m_errorDecoder(QStringDecoder::System)
    , m_sevenZipExePath(defaultProgramPath())
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &SevenZipExtractor::onReadyReadStandardOutput);
    connect(m_process, &QProcess::finished, this, &SevenZipExtractor::onProcessFinished);
    connect(m_process, &QProcess::readyReadStandardError, this, &SevenZipExtractor::onReadyReadStandardError);
    connect(m_process, &QProcess::errorOccurred, this, &SevenZipExtractor::onProcessError);
    // The timer runs only while an extraction does: idle, each tick would write a log line.
    connect(m_progressTimer, &QTimer::timeout, this, &SevenZipExtractor::OnProgressUpdated);
    // 7-Zip ends with the program that started it: one left writing after a kill would race
    // the next start's clean-up of the half-unpacked folder, or its own new extraction there.
    const pid_t owner = ::getpid();
    // The modifier runs in the child between fork and exec. Linux sends this death signal when the
    // thread that created the child ends, not just the whole process, so the starting thread must
    // outlive the extraction.
    m_process->setChildProcessModifier([owner] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would ever come; the changed
        // parent id reveals that case. _exit skips the exit handlers copied from the parent.
        if (::getppid() != owner)
            ::_exit(127);
    });
}

SevenZipExtractor::~SevenZipExtractor()
{
    qInfo().noquote() << tag() + QStringLiteral("~SevenZipExtractor start");
    // An abandoned run reports nothing: the process's last signals must not reach a half
    // destroyed object.
    m_process->disconnect(this);
    qInfo().noquote() << tag() + QStringLiteral("~SevenZipExtractor: process state") << m_process->state();
    if (m_process->state() != QProcess::NotRunning) {
        // kill() only sends the signal, so the wait gives the process up to 30 seconds to be
        // really gone.
        m_process->kill();
        m_process->waitForFinished(kDestroyWaitMs);
    }
}

QString SevenZipExtractor::defaultProgramPath()
{
    const QString configured = QString::fromStdString(groundkit::settings::sevenzip_program());
    if (!configured.isEmpty())
        return configured;
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kProgramName);
    if (QFileInfo(beside).isFile())
        return beside;
    const QString onSystem = QStandardPaths::findExecutable(QLatin1String(kProgramName));
    // When neither place has the program, the path beside the application is still returned, so
    // that inputsMissing can name it in its error.
    return onSystem.isEmpty() ? beside : onSystem;
}

// Returns the same debug stream, so the caller's further text lands on the same log line. Quoting
// is off only for the prefix; strings added later are quoted again.
QDebug SevenZipExtractor::stepLog(QDebug debug, Step step) const
{
    const QString prefix = NxSdkTraceLogManager::instance()->makeTraceLogPrefix(
        TraceLogEnum::LogModule::SevenZipExtractor, step, m_traceId);
    debug.noquote() << tag() + prefix;
    debug.quote();
    return debug;
}

// For archive /a.7z, folder /out and password x, the result is: x -y -bsp1 -o/out -px -- /a.7z.
// With no names in m_filesToExtract the whole archive is unpacked. -y answers prompts, and -bsp1
// sends progress to standard output, where the parser reads it.
QStringList SevenZipExtractor::extractArguments() const
{
    // Switches first, then "--": an archive or member name that begins with '-' or '@' is then
    // never read as a switch or a list file.
    QStringList arguments{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bsp1"),
                          QStringLiteral("-o%1").arg(m_outputDir)};
    if (!m_password.isEmpty())
        arguments << QStringLiteral("-p%1").arg(m_password);
    arguments << QStringLiteral("--") << m_archivePath << m_filesToExtract;
    return arguments;
}

void SevenZipExtractor::startExtract(const QString &archivePath, const QString &outputDir,
                                     const QString &traceId)
{
    // A new number makes a delayed success still pending from the previous run miss its comparison
    // in OnProgressUpdated.
    ++m_run;
    m_outcomeSent = false;
    m_traceId = traceId;
    m_errorMessage.clear();
    m_archivePath = archivePath;
    m_outputDir = outputDir;
    // Drops half a multibyte character that the previous run may have left in a decoder.
    m_outputDecoder.resetState();
    m_errorDecoder.resetState();
    // No tick is handled before startExtract returns, since the listing blocks this thread without
    // running its event loop. The display fields reset further down are therefore in place before
    // the first tick reads them.
    if (!m_progressTimer->isActive())
        m_progressTimer->start(kTickMs);

    const QFileInfo archive(archivePath);
    const qint64 size = archive.exists() ? archive.size() : 0;
    scanArchiveInfo(archivePath);
    const SevenZipProgress::Totals totals = m_progress.totals();
    stepLog(qInfo(), Step::StartExtract) << " start extract archivePath: " << archivePath << " outputDir: "
                                         << outputDir << "file size: " << size << "total files: "
                                         << totals.files << " total bytes: " << totals.bytes;

    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList arguments = extractArguments();
    m_displayPercent = 0;
    m_processFinished = false;
    if (inputsMissing(archive.exists()))
        return;
    stepLog(qInfo(), Step::Run7ZExe) << " run 7z.exe, path: " << m_sevenZipExePath << " args: "
                                     << loggableArguments(arguments).join(QLatin1Char(' '));
    // Returns without waiting for the end; the outcome comes later through onProcessFinished or
    // onProcessError.
    m_process->start(m_sevenZipExePath, arguments, QIODevice::ReadWrite);
    // Nothing is ever typed in: a password prompt then fails at once instead of waiting.
    m_process->closeWriteChannel();
}

bool SevenZipExtractor::inputsMissing(bool archiveExists)
{
    if (!QFileInfo(m_sevenZipExePath).isFile()) {
        stepLog(qCritical(), Step::ExtractError_7ZExeNotFound) << " error 7z.exe file not found: " << m_sevenZipExePath;
        finishRun(false, QStringLiteral("7z.exe file not found"));
        return true;
    }
    if (!archiveExists) {
        stepLog(qCritical(), Step::ExtractError_ArchiveFileNotFound) << " error Archive file not found: " << m_archivePath;
        finishRun(false, QStringLiteral("Archive file not found"));
        return true;
    }
    return false;
}

QStringList SevenZipExtractor::loggableArguments(QStringList arguments) const
{
    // The password travels as an argument, as 7-Zip requires, but never into a log line.
    const qsizetype at = m_password.isEmpty() ? -1 : arguments.indexOf(QStringLiteral("-p%1").arg(m_password));
    if (at >= 0)
        arguments[at] = QStringLiteral("-p***");
    return arguments;
}

void SevenZipExtractor::scanArchiveInfo(const QString &archivePath)
{
    QProcess lister;
    lister.setProcessChannelMode(QProcess::SeparateChannels);
    lister.start(m_sevenZipExePath, {QStringLiteral("l"), QStringLiteral("-bsp0"), QStringLiteral("-y"),
                                     QStringLiteral("--"), archivePath});
    lister.closeWriteChannel();
    // waitForFinished also returns false when the program never started. The state check keeps the
    // kill for a real timeout.
    if (!lister.waitForFinished(kListingTimeoutMs) && lister.state() != QProcess::NotRunning) {
        lister.kill();
        lister.waitForFinished();
    }
    // After a failure or timeout, whatever was printed so far is parsed, possibly nothing; the
    // listing alone never ends the run.
    m_progress.reset(SevenZipProgress::parseListing(QString::fromLocal8Bit(lister.readAllStandardOutput())));
}

void SevenZipExtractor::onReadyReadStandardOutput()
{
    // The decoder keeps its state between calls, so a character split across two chunks is still
    // decoded whole.
    const QString chunk = m_outputDecoder.decode(m_process->readAllStandardOutput());
    stepLog(qInfo(), Step::ExtractStandardOutput) << " onReadyReadStandardOutput: " << chunk;
    const QStringList lines = m_progress.takeLines(chunk);
    for (const QString &line : lines)
        parseProgressLine(line);
}

// Emits nothing itself: the new values stay in m_progress until the next timer tick picks them up.
void SevenZipExtractor::parseProgressLine(const QString &line)
{
    switch (m_progress.parseLine(line)) {
    case SevenZipProgress::LineKind::Percent:
        stepLog(qInfo(), Step::ParseLine_Progress) << " parse line success, extract progress(rxPercent):"
                                                   << m_progress.realPercent() << " current file:"
                                                   << m_progress.currentFile() << " line:" << line;
        break;
    case SevenZipProgress::LineKind::Size:
        stepLog(qInfo(), Step::ParseLine_Progress) << " parse line success, extract progress(rxSizeLine):"
                                                   << m_progress.realPercent() << " current file:"
                                                   << m_progress.currentFile() << " line:" << line;
        break;
    case SevenZipProgress::LineKind::NoMatch:
        stepLog(qInfo(), Step::ParseLine_NotMatch) << " parse line not match, line:" << line;
        break;
    }
}

void SevenZipExtractor::onReadyReadStandardError()
{
    const QString chunk = m_errorDecoder.decode(m_process->readAllStandardError());
    // onProcessFinished also calls this directly, often with nothing left to read.
    if (chunk.isEmpty())
        return;
    stepLog(qCritical(), Step::ExtractError_StandardError) << " error: " << chunk;
    // A chunk of blanks alone (the line end of the message before it) keeps that message.
    const QString message = isDiskFull(chunk) ? QStringLiteral("Disk full") : chunk.simplified();
    if (!message.isEmpty())
        m_errorMessage = message;
}

void SevenZipExtractor::OnProgressUpdated()
{
    const int realPercent = m_progress.realPercent();
    qInfo().noquote() << tag() + QStringLiteral("OnProgressUpdated start, realPercent:") << realPercent
                      << ", displayPercent:" << m_displayPercent;
    // While the display lags behind, a tick does only this step, even if the process has ended.
    // The success path below therefore waits until the display has caught up.
    if (m_displayPercent < realPercent) {
        m_displayPercent = SevenZipProgress::nextDisplayPercent(realPercent, m_displayPercent);
        emit progressChanged(m_displayPercent, m_progress.currentFile());
        return;
    }
    // Failures and warnings have already sent their outcome, so passing this check means a clean
    // exit.
    if (!m_processFinished || m_outcomeSent)
        return;
    // Closes a gap left by the real percentage. If both stand at 98 after the exit, one tick shows
    // 99 and the next shows 100 and goes on to the block below.
    if (m_displayPercent < 100) {
        ++m_displayPercent;
        emit progressChanged(m_displayPercent, m_progress.currentFile());
    }
    if (m_displayPercent >= 100) {
        // m_outcomeSent stays false during the 300 ms delay, so at 50 ms per tick a running timer
        // would schedule about six more successes.
        m_progressTimer->stop();
        const quint64 run = m_run;
        QTimer::singleShot(kSuccessDelayMs, this, [this, run] {
            if (run == m_run)
                finishRun(true, QString());
        });
    }
}

void SevenZipExtractor::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    stepLog(qInfo(), Step::ProcessFinished) << " onProcessFinished, exitCode:" << exitCode
                                            << "exitStatus(0 is normal exit):" << exitStatus;
    m_processFinished = true;
    // What 7-Zip wrote last may still wait in the pipe: the message must not be lost to it.
    onReadyReadStandardError();
    const bool normal = exitStatus == QProcess::NormalExit;
    if (normal && exitCode == 0) {
        qInfo().noquote() << tag() + QStringLiteral("onProcessFinished success");
        // The timer keeps running on this path: its ticks finish the climb and lead to
        // finished(true). Stopping it here would leave the run without an outcome.
        m_progress.complete();
        stepLog(qInfo(), Step::ExtractSuccess) << " extract success, exit code:" << 0 << ", archive path:"
                                               << m_archivePath << ", target path:" << m_outputDir;
        emit unpacked();
        return;
    }
    m_progressTimer->stop();
    // 7-Zip's code 1 means warnings. A crash or a kill is a failure whatever its number: on
    // Linux the exit code of a killed process is the signal number.
    if (normal && exitCode == 1) {
        stepLog(qWarning(), Step::ExtractSuccess)
            << " extract success with warning, exitStatus is not normal exit, exitStatus: " << exitStatus
            << ", exit code:" << exitCode << ", error message:" << m_errorMessage << ", archive path:"
            << m_archivePath << ", target path:" << m_outputDir;
        finishRun(true, QString());
        return;
    }
    stepLog(qWarning(), Step::ExtractFailed) << " extract error, exit code:" << exitCode << ", error message:"
                                             << m_errorMessage << ", archive path:" << m_archivePath
                                             << ", target path:" << m_outputDir;
    // A crash or kill gets a fixed text in place of what 7-Zip wrote. After a normal exit the
    // message is empty if standard error stayed silent.
    finishRun(false, normal ? m_errorMessage : QStringLiteral(" 7z.exe error"));
}

void SevenZipExtractor::onProcessError(QProcess::ProcessError error)
{
    qCritical().noquote() << tag() + QStringLiteral("error: errorOccurred:") << m_process->errorString()
                          << " 7z.exe path: " << m_sevenZipExePath;
    // A crash ends in onProcessFinished; only a failed start has no end of its own.
    if (error == QProcess::FailedToStart)
        finishRun(false, QStringLiteral(" 7z.exe error"));
}

// Reports no outcome itself. Killing the process leads to onProcessFinished with a crash status,
// and so to finished(false). If 7-Zip has already ended well, cancel changes nothing and the
// pending success still arrives.
void SevenZipExtractor::cancel()
{
    stepLog(qInfo(), Step::CancelExtract) << " cancel extract";
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        stepLog(qInfo(), Step::CancelExtract_Result) << " cancel extract result: process killed";
    } else {
        stepLog(qInfo(), Step::CancelExtract_Result) << " cancel extract result: process not running, no need to kill";
    }
}

void SevenZipExtractor::finishRun(bool success, const QString &errorMsg)
{
    m_progressTimer->stop();
    if (m_outcomeSent)
        return;
    // Set before the signal, because a directly connected slot may call startExtract, which clears
    // the flag for its new run. Setting it afterwards would silence that run.
    m_outcomeSent = true;
    emit finished(success, errorMsg);
}
