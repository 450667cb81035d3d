/*
 * Turns the monitor's command line into a MonitorOptions value and starts the log from it.
 * decryptMonitorArguments produces the argument list, either split from the cipher after "-e" or
 * taken plain, and parseMonitorOptions runs a QCommandLineParser over that list. The parser is
 * filled from the one option table, so the table and the reads by name have to agree. initLogging
 * works later on the finished value and picks its folder without storing it back.
 */
#include "MonitorOptions.h"

#include "dctool/AesManager.h"
#include "groundkit_settings.h"
#include "log/Logger.h"
#include "platform/PlatformPaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QtDebug>

#include <exception>

namespace {

// One command line option as addOptions hands it to Qt. The texts are read as Latin-1, so they
// have to stay within that character set.
struct OptionRow
{
    // Without the leading dashes; the same spelling is read back in parseMonitorOptions.
    const char *name;
    const char *valueName; // nullptr: a flag
    const char *help;
    // nullptr: the parser returns an empty string when the option is absent.
    const char *defaultValue;
};

// The parser ends the program on an option it does not know, so a caller may pass a new option
// only once it has a row here. The defaults of "log-key" and "lang" repeat the initial values in
// MonitorOptions, because parsing overwrites those members in any case; change both places
// together.
const OptionRow kOptions[] = {
    {"target-pid", "pid", "Target process PID", nullptr},
    {"target-exe", "path", "Target executable path for restart", nullptr},
    {"workdir", "path", "Working directory for restart", nullptr},
    {"dmp-dir", "path", "Crash dump scan directory", nullptr},
    {"log-dir", "path", "Monitor log directory", nullptr},
    {"log-key", "key", "Log file prefix", "Monitor"},
    {"upload-url", "url", "Dump upload server URL", nullptr},
    {"app-id", "id", "Upload X-App-Id header", nullptr},
    {"bundle-name", "name", "Upload bundle_name identifier", nullptr},
    {"app-version", "ver", "Application version to report", nullptr},
    {"lang", "lang", "Language", "zh_CN"},
    {"upload-params", "params", "Extra upload params (k=v;k=v)", nullptr},
    {"restart", nullptr, "Restart target after crash", nullptr},
    {"restart-args", "args", "Extra args when restarting target", nullptr},
    {"scan-mode", nullptr, "Continuous polling scan mode (no PID monitoring)", nullptr},
    {"meta-json", "path", "Path to JSON metadata file (scan-mode)", nullptr},
};

void addOptions(QCommandLineParser &parser)
{
    for (const OptionRow &row : kOptions) {
        QCommandLineOption option(QString::fromLatin1(row.name), QString::fromLatin1(row.help));
        // Qt treats an option without a value name as a flag, so "--restart" does not swallow the
        // argument after it.
        if (row.valueName)
            option.setValueName(QString::fromLatin1(row.valueName));
        if (row.defaultValue)
            option.setDefaultValue(QString::fromLatin1(row.defaultValue));
        parser.addOption(option);
    }
}

// 0 stands for every unusable id: text that is no decimal number, a negative one, or one beyond 32
// bits such as 4294967296. runPidMode refuses 0, so no separate error is needed here.
quint32 pidValue(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok && value <= 0xFFFFFFFFull ? quint32(value) : 0;
}

// Flattens repeated options and ";" lists into one list in the order given. Blank pieces drop out,
// and of paths that differ only in letter case the first stays: "/g/a.json; /g/A.json;/h/b.json"
// gives "/g/a.json" and "/h/b.json".
QStringList metaPaths(const QStringList &values)
{
    QStringList paths;
    for (const QString &value : values) {
        for (const QString &piece : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString path = QDir::toNativeSeparators(piece.trimmed());
            if (!path.isEmpty() && !paths.contains(path, Qt::CaseInsensitive))
                paths << path;
        }
    }
    return paths;
}

// Accepts either kind of slash as an ending, so a folder that already has one is not given a
// second.
QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')) ? folder
                                                                                     : folder + QLatin1Char('/');
}

// The option string split as the Windows command line is: blanks part the arguments, double
// quotes group them, three quotes in a row stand for one literal quote, and a pair of quotes
// with nothing between them is an empty argument. The launcher passes "" for a value it does
// not have (the upload address without a log service host); dropping it would shift every
// later option onto the wrong value.
QStringList splitOptionString(const QString &command)
{
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument at all: both leave current empty, but only a
    // quote or a character sets this.
    bool started = false;
    bool inQuote = false;
    int quotes = 0;
    for (const QChar c : command) {
        // Quotes are only counted here; what a run of them means is settled by the next other
        // character. In a "" b the run has length 2, so inQuote stays as it was, and the blank
        // after it closes an empty argument between a and b.
        if (c == QLatin1Char('"')) {
            started = true;
            if (++quotes == 3) {
                quotes = 0;
                current += c;
            }
            continue;
        }
        // A single quote opens or closes a group. In "x y" the first quote takes effect at x, so
        // the blank before y is kept as text.
        if (quotes == 1)
            inQuote = !inQuote;
        quotes = 0;
        if (!inQuote && c.isSpace()) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
            continue;
        }
        current += c;
        started = true;
    }
    if (quotes == 1)
        inQuote = !inQuote;
    // The last argument has no blank after it to close it, so it is added here.
    if (started)
        arguments << current;
    return arguments;
}

} // namespace

// The program name goes first because QCommandLineParser skips the first entry of the list it is
// given.
QStringList decryptMonitorArguments(int argc, char **argv)
{
    QStringList result{argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()};
    // The bound keeps i + 1 a valid index. A "-e" in last place is therefore not matched and goes
    // to the parser with the plain arguments.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-e") != 0)
            continue;
        const QString pair = QString::fromStdString(groundkit::settings::aesOpenApi());
        try {
            const AesManager aes(pair.section(QLatin1Char(','), 0, 0).trimmed().toStdString(),
                                 pair.section(QLatin1Char(','), 1, 1).trimmed().toStdString());
            // The arguments are added to the result only after decryption has succeeded, so an
            // exception leaves just the program name in it.
            const std::vector<unsigned char> plain = aes.decrypt(std::string(argv[i + 1]));
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
            // The decrypted text is UTF-8 whatever the locale, while the plain arguments below are
            // read in the local encoding.
            result << splitOptionString(text);
        } catch (const std::exception &error) {
            qCritical() << "[Monitor] Failed to decrypt args:" << error.what();
        }
        return result;
    }
    for (int i = 1; i < argc; ++i)
        result << QString::fromLocal8Bit(argv[i]);
    return result;
}

MonitorOptions parseMonitorOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Process monitor - crash dump upload and restart"));
    addOptions(parser);
    parser.addHelpOption();
    // Does not return on a parser error or a help request, so the code below sees only a list that
    // parsed.
    parser.process(arguments);

    MonitorOptions options;
    options.targetPid = pidValue(parser.value(QStringLiteral("target-pid")));
    options.targetExe = parser.value(QStringLiteral("target-exe"));
    options.workDir = parser.value(QStringLiteral("workdir"));
    options.dmpDir = parser.value(QStringLiteral("dmp-dir"));
    options.logDir = parser.value(QStringLiteral("log-dir"));
    options.logKey = parser.value(QStringLiteral("log-key"));
    options.uploadUrl = parser.value(QStringLiteral("upload-url"));
    options.appId = parser.value(QStringLiteral("app-id"));
    options.bundleName = parser.value(QStringLiteral("bundle-name"));
    options.appVersion = parser.value(QStringLiteral("app-version"));
    options.lang = parser.value(QStringLiteral("lang"));
    options.uploadParams = parseUploadParams(parser.value(QStringLiteral("upload-params")));
    // The option is positive and the member negative: without "--restart" nothing is started
    // again.
    options.noRestart = !parser.isSet(QStringLiteral("restart"));
    options.restartArgs = parser.value(QStringLiteral("restart-args"));
    options.scanMode = parser.isSet(QStringLiteral("scan-mode"));
    // value gives the last occurrence, unsplit, while values gives all of them. With "--meta-json
    // a;b" metaJson is "a;b" and metaJsonPaths holds a and b, so code that opens files should use
    // the list.
    options.metaJson = parser.value(QStringLiteral("meta-json"));
    options.metaJsonPaths = metaPaths(parser.values(QStringLiteral("meta-json")));
    // Reached when the last occurrence is empty but an earlier one was not.
    if (options.metaJson.isEmpty() && !options.metaJsonPaths.isEmpty())
        options.metaJson = options.metaJsonPaths.first();
    return options;
}

QMap<QString, QString> parseUploadParams(const QString &text)
{
    QMap<QString, QString> params;
    for (const QString &piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first "=" parts name and value, so "token=a=b" gives the value "a=b", and "k="
        // keeps k with an empty value.
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        params.insert(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed());
    }
    return params;
}

QString defaultMonitorLogDir()
{
    const QString root = PlatformPaths::localAppDataRoot();
    // An empty result tells the caller to choose another folder; runScanMode then uses one beside
    // the meta file.
    if (root.isEmpty())
        return QString();
    return QDir::toNativeSeparators(root + QStringLiteral("/Veldmark/Saved/Logs/Monitor"));
}

void MonitorOptions::initLogging() const
{
    QString folder = logDir;
    // cleanPath resolves the ".." in the text alone, so the dump folder need not exist:
    // "/g/Saved/Dumps" gives "/g/Saved".
    if (folder.isEmpty() && !dmpDir.isEmpty())
        folder = QDir::cleanPath(QDir::fromNativeSeparators(dmpDir) + QStringLiteral("/.."));
    // Without either folder the parent of nothing would be the file system's root.
    if (folder.isEmpty())
        folder = defaultMonitorLogDir();
    folder = withTrailingSlash(folder);
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // The logger gets its folder before it becomes the message handler, so no Qt message reaches
    // it unprepared.
    Logger::instance()->initialize(folder, LoggerSplitType::SplitPerProcessDay, logKey, true, false);
    qInstallMessageHandler(&Logger::messageHandler);
}
