#pragma once

#include "groundkit_global.h"

#include <QObject>
#include <QString>
#include <QThread>

class SevenZipExtractor;

// Gives one extractor a thread of its own, so the blocking listing, the output parsing and the
// progress timer never run on the caller's thread; progress and finished arrive on the thread
// that owns the runner. One runner carries one extraction at a time.
class GROUNDKIT_EXPORT ExtractorRunner : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExtractorRunner)

public:
    explicit ExtractorRunner(QObject *parent = nullptr);
    // Ends the thread and waits for it; a running 7-Zip is killed on the way.
    ~ExtractorRunner() override;

    void extract(const QString &archivePath, const QString &outputDir, const QString &traceId);
    QString getTraceId() const { return m_traceId; }
    // Only while no run is active: it writes into the extractor from the caller's thread.
    void set7zExePath(const QString &path);

public slots:
    void cancel();

signals:
    void progress(int percent, const QString &file);
    void finished(bool success, const QString &error);
    // 7-Zip ended well; finished(true) follows once the display has reached 100.
    void unpacked();

private:
    QThread m_thread;
    SevenZipExtractor *m_extractor = nullptr;
    QString m_traceId;
};
