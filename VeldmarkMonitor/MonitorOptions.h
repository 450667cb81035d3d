#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The crash monitor's settings, from its command line (PID mode, scan mode) or, in scan mode,
// from the game's meta file. A plain value.
struct MonitorOptions
{
    quint32 targetPid = 0;
    QString targetExe;
    QString workDir;
    QString dmpDir;
    QString logDir;
    QString logKey = QStringLiteral("Monitor");
    QString uploadUrl;
    QString appId;
    QString bundleName;
    QString appVersion;
    QString lang = QStringLiteral("zh_CN");
    QMap<QString, QString> uploadParams;
    bool noRestart = true;
    QString restartArgs;
    bool scanMode = false;
    QString metaJson;
    QStringList metaJsonPaths;

    // Completes the log folder (logDir, else the dump folder's parent), makes it and starts the
    // logger: one encrypted file per process and day under logKey, no upload. Once per process.
    void initLogging() const;
};

// The list the parser reads: the program, then the decrypted arguments of the first "-e" that
// has a value after it (every other argument is then ignored), else the plain arguments. A
// cipher that cannot be decrypted leaves the program alone.
QStringList decryptMonitorArguments(int argc, char **argv);
// The option table over the list. A parser error ends the program with 1 and a help option
// with 0, their texts on stderr.
MonitorOptions parseMonitorOptions(const QStringList &arguments);
// "<local application data>/Veldmark/Saved/Logs/Monitor".
QString defaultMonitorLogDir();

// "k=v;k = v" into a map: pieces without "=" or with an empty name are skipped, a later key
// wins, keys and values trimmed.
QMap<QString, QString> parseUploadParams(const QString &text);
