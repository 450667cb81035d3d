#pragma once

#include "groundkit_global.h"
#include "log/TraceLogEnum.h"
#include "sevenzip/SevenZipProgress.h"

#include <QDebug>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

// Unpacks one archive into a folder by running the 7-Zip console program: lists the archive for
// its totals, runs the extraction with progress output, turns that output into a percentage
// that rises smoothly, and reports the outcome through exactly one finished per run.
class GROUNDKIT_EXPORT SevenZipExtractor : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SevenZipExtractor)

public:
    explicit SevenZipExtractor(QObject *parent = nullptr);
    ~SevenZipExtractor() override;

    void startExtract(const QString &archivePath, const QString &outputDir, const QString &traceId);
    void cancel();
    void set7zExePath(const QString &path) { m_sevenZipExePath = path; }
    void setPassword(const QString &password) { m_password = password; }
    void setFilesToExtract(const QStringList &files) { m_filesToExtract = files; }
    QString sevenZipExePath() const { return m_sevenZipExePath; }

    // The "sevenzip_program" setting when it is set, else a 7zz beside the running program,
    // else the 7zz on the system's search path.
    static QString defaultProgramPath();

signals:
    void progressChanged(int percent, const QString &file);
    void finished(bool success, const QString &errorMsg);
    // 7-Zip ended with exit code 0: every file is in place while the display still climbs to
    // 100 before finished(true).
    void unpacked();

private slots:
    void onReadyReadStandardOutput();
    void onReadyReadStandardError();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void OnProgressUpdated();

private:
    using Step = TraceLogEnum::SevenZipExtractorStep;

    void onProcessError(QProcess::ProcessError error);
    void scanArchiveInfo(const QString &archivePath);
    QStringList extractArguments() const;
    QStringList loggableArguments(QStringList arguments) const;
    bool inputsMissing(bool archiveExists);
    void parseProgressLine(const QString &line);
    void finishRun(bool success, const QString &errorMsg);
    QDebug stepLog(QDebug debug, Step step) const;

    QProcess *m_process = nullptr;
    QString m_archivePath;
    QString m_outputDir;
    QStringList m_filesToExtract;
    QString m_password;
    QTimer *m_progressTimer = nullptr;
    SevenZipProgress m_progress;
    QStringDecoder m_outputDecoder;
    QStringDecoder m_errorDecoder;
    int m_displayPercent = 0;
    bool m_processFinished = false;
    QString m_sevenZipExePath;
    QString m_errorMessage;
    QString m_traceId;
    // Each run gets a number; the outcome is sent once per run, and a delayed success of an
    // earlier run is dropped.
    quint64 m_run = 0;
    bool m_outcomeSent = true;
};
