/*
 * Collects the launcher's own values, formats them into one option string, encrypts it and starts
 * the monitor program with the result. prepareMonitorStart checks and encrypts and yields a
 * MonitorStart; startMonitorProcess needs nothing but that struct, so it can run on another
 * thread. launchMonitor runs both steps in a row, while launchMonitorInBackground moves just the
 * second to its own thread. A missing program, a double quote in a value or a failed encryption
 * ends the attempt before a process is created.
 */
#include "MonitorLauncher.h"

#include "LauncherConstants.h"

#include "dctool/AesManager.h"
#include "groundkit_settings.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <exception>

namespace {

// The text values stand in quotes so that one with spaces, such as "/opt/my app", stays one value.
// %10 occurs twice and takes the same value both times: "a.b" gives appName=a.b;app_index=a.b.
const char kOptionTemplate[] =
    "--target-pid %1 --target-exe \"%2\" --workdir \"%3\" --dmp-dir \"%4\" --log-dir \"%5\" "
    "--upload-url \"%6\" --bundle-name \"%7\" --app-version \"%8\" --lang \"%9\" "
    "--upload-params \"appName=%10;app_index=%10\"";

QString withoutTrailingSlash(QString path)
{
    // The size check keeps the root folder: "/" stays "/", while "/opt/app//" becomes "/opt/app".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString crashUploadUrl()
{
    const QString host = QString::fromStdString(groundkit::settings::logServiceHost()).trimmed();
    if (host.isEmpty())
        return QString();
    return QStringLiteral("https://") + host + QStringLiteral("/crash/crashreport/v2");
}

// The first option whose value holds a double quote, or empty.
QString optionWithQuote(const MonitorOptionValues &values)
{
    // The pid is left out because a number cannot hold a quote. The list stores pointers into
    // values, so it must not outlive that argument.
    const QList<std::pair<const char *, const QString *>> quoted = {
        {"--target-exe", &values.targetExe},   {"--workdir", &values.workDir},
        {"--dmp-dir", &values.dumpDir},        {"--log-dir", &values.logDir},
        {"--upload-url", &values.uploadUrl},   {"--bundle-name", &values.bundleName},
        {"--app-version", &values.appVersion}, {"--lang", &values.language},
        {"--upload-params", &values.uploadParamsApp}};
    for (const auto &[option, value] : quoted) {
        if (value->contains(QLatin1Char('"')))
            return QString::fromLatin1(option);
    }
    return QString();
}

// Base64 of the option string encrypted with the suite's key pair; empty when that fails.
QString encryptOptions(const QString &options)
{
    const QString pair = QString::fromStdString(groundkit::settings::aesOpenApi());
    // The setting holds key and IV separated by a comma: "k, v" gives "k" and "v".
    const std::string key = pair.section(QLatin1Char(','), 0, 0).trimmed().toStdString();
    const std::string iv = pair.section(QLatin1Char(','), 1, 1).trimmed().toStdString();
    try {
        const AesManager aes(key, iv);
        return QString::fromStdString(aes.encrypt(options.toUtf8().toStdString()));
    } catch (const std::exception &error) {
        qWarning() << "[Monitor] encrypt failed:" << error.what();
        return QString();
    }
}

} // namespace

MonitorOptionValues currentMonitorOptionValues()
{
    const QString programDir = withoutTrailingSlash(PlatformPaths::programDir());
    MonitorOptionValues values;
    values.targetPid = QCoreApplication::applicationPid();
    values.targetExe = programDir + QLatin1Char('/') + QString::fromLatin1(programs::kLauncher);
    values.workDir = programDir;
    values.dumpDir = launcher::crashDumpDir();
    values.logDir = withoutTrailingSlash(launcher::logsRootDir());
    values.uploadUrl = crashUploadUrl();
    values.bundleName = QString::fromLatin1(launcher::kBundleId);
    values.appVersion = launcher::applicationVersion();
    values.language = launcher::startupLanguage();
    values.uploadParamsApp = QString::fromLatin1(launcher::kBundleIdOfficial);
    return values;
}

QString monitorOptionString(const MonitorOptionValues &values)
{
    if (!optionWithQuote(values).isEmpty())
        return QString();
    // One pass: a "%5" inside a folder name stays as it is.
    return QString::fromLatin1(kOptionTemplate)
        .arg(QString::number(values.targetPid), values.targetExe, values.workDir, values.dumpDir,
             values.logDir, values.uploadUrl, values.bundleName, values.appVersion, values.language,
             values.uploadParamsApp);
}

std::optional<MonitorStart> prepareMonitorStart()
{
    const QString programDir = withoutTrailingSlash(PlatformPaths::programDir());
    const QString monitor = programDir + QLatin1Char('/') + QString::fromLatin1(programs::kMonitor);
    if (!QFileInfo::exists(monitor)) {
        qWarning() << "[Monitor] exe not found:" << monitor;
        return std::nullopt;
    }
    const MonitorOptionValues values = currentMonitorOptionValues();
    // monitorOptionString refuses such a value too, but its empty result does not tell which
    // option held it; asking here lets the warning name the option.
    const QString quoted = optionWithQuote(values);
    if (!quoted.isEmpty()) {
        qWarning() << "[Monitor] not started: the value of" << quoted << "holds a double quote";
        return std::nullopt;
    }
    const QString cipher = encryptOptions(monitorOptionString(values));
    if (cipher.isEmpty())
        return std::nullopt;
    // No shell and no command line to split: the two arguments reach the monitor as they are.
    return MonitorStart{monitor, {QStringLiteral("-e"), cipher}};
}

bool startMonitorProcess(const MonitorStart &start)
{
    QProcess process;
    process.setProgram(start.program);
    process.setArguments(start.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Being detached, the monitor keeps running when this local QProcess is destroyed and when the
    // launcher ends.
    if (!process.startDetached(&pid)) {
        qWarning() << "[Monitor] CreateProcess failed:" << process.error() << process.errorString();
        return false;
    }
    qInfo() << "[Monitor] launched, pid:" << pid;
    return true;
}

bool launchMonitor()
{
    const std::optional<MonitorStart> start = prepareMonitorStart();
    return start && startMonitorProcess(*start);
}

std::future<bool> launchMonitorInBackground()
{
    const std::optional<MonitorStart> start = prepareMonitorStart();
    if (!start) {
        // A future that is already set to false spares the caller a separate case for a failed
        // preparation.
        std::promise<bool> notStarted;
        notStarted.set_value(false);
        return notStarted.get_future();
    }
    // std::launch::async forces a thread; the default policy could defer the start until get() is
    // called. The lambda owns a copy because the local start is gone once this function returns.
    // The future's destructor waits for the thread, so a caller that drops the future at once
    // waits for the process start after all.
    return std::async(std::launch::async, [start = *start] { return startMonitorProcess(start); });
}
