#pragma once

#include "groundkit_global.h"
#include "log/BaseLoggerWorker.h"
#include "log/LogClock.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <memory>

struct evp_cipher_ctx_st;

// Writes the logger's text lines into the local log files on a thread of its own. In encrypted
// mode every line becomes one Base64 line of AES-128-CTR cipher text whose counter starts at the
// configured block for every record, so a reader can decrypt any line on its own.
class GROUNDKIT_EXPORT LocalLoggerWorker : public QObject, public BaseLoggerWorker
{
    Q_OBJECT
public:
    static constexpr qint64 kSizeLimit = 10485760;

    LocalLoggerWorker(const QString &logDir, const LoggerSplitType &splitType, const QString &prefix,
                      bool encrypt, std::shared_ptr<const LogClock> clock = {});
    ~LocalLoggerWorker() override;

    // Sets up the process-wide state the worker relies on; called by the logger singleton's
    // constructor so that this state is torn down only after the singleton at process exit.
    static void prepareProcessState();

    // One pass of the local log cipher (AES-128-CTR with the local_log_key and local_log_iv
    // settings, the counter starting at the IV) over data: the same call encrypts and decrypts.
    // Empty when the key or IV is not 32 hex digits.
    static QByteArray transformWithLocalLogCipher(const QByteArray &data);

    void enqueueMessage(const QString &message) override;
    void stop() override;

    // Every line queued before the call has been handled (written, or discarded when no file
    // could be opened). Lets a fatal message reach the disk before the process is aborted.
    bool waitUntilWritten(int timeoutMs) override;

public slots:
    void processQueue();

private:
    void CheckLogNeedNew();
    QString targetPerSession(const QDateTime &now);
    QString targetPerProcessDay(const QDateTime &now) const;
    QString targetSingleFile();
    QString targetPerHour(const QDateTime &now) const;
    void openTarget(const QString &target);
    void writeBatch(const QList<QString> &batch);
    // Appends the file's form of line (app is the "[name] " prefix) to out.
    void appendFileRecord(const QByteArray &app, const QString &line, QByteArray *out) const;
    QByteArray EncryptLocalLog(const QByteArray &plain) const;
    QString folderPath() const;

    QList<QString> m_queue;
    QMutex m_queueLock;
    QWaitCondition m_wakeUp;
    QWaitCondition m_written;
    quint64 m_enqueuedCount = 0;
    quint64 m_handledCount = 0;
    QString m_logDir;
    LoggerSplitType m_splitType;
    bool m_encrypt = true;
    QString m_startStamp;
    QString m_prefix;
    qint64 m_sizeLimit = kSizeLimit;
    std::shared_ptr<const LogClock> m_clock;
    // Failures are reported once per streak: the report is itself a log line that wakes this
    // worker, which would otherwise report the same failure again at once, forever.
    QString m_reportedOpenFailure;
    bool m_reportedBackupFailure = false;
    mutable bool m_reportedCipherFailure = false;
    // The keyed cipher of the worker's thread; made at its first record.
    mutable evp_cipher_ctx_st *m_cipher = nullptr;
};
