#include "log/LocalLoggerWorker.h"

#include "groundkit_settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>

namespace {

struct CipherParams {
    QByteArray key;
    QByteArray iv;
    bool valid() const { return key.size() == 16 && iv.size() == 16; }
};

QByteArray decodeHex16(const std::string &text)
{
    const QByteArray hex = QByteArray::fromStdString(text).trimmed();
    if (hex.size() != 32)
        return {};
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(hex);
}

// Decoded once per process; every program and every reader of the files shares the pair. Never
// destroyed: the worker may still encrypt while the process runs its exit handlers.
const CipherParams &cipherParams()
{
    static const CipherParams *params = [] {
        auto *p = new CipherParams;
        p->key = decodeHex16(groundkit::settings::local_log_key());
        p->iv = decodeHex16(groundkit::settings::local_log_iv());
        return p;
    }();
    return *params;
}

// One AES-128-CTR pass over plain with ctx, whose key is set already: the counter is set back
// to the IV, so the key stream starts there for every record. Empty on a failure.
QByteArray encryptCtrWith(EVP_CIPHER_CTX *ctx, const CipherParams &params, const QByteArray &plain)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    int outLen = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr,
                                       reinterpret_cast<const unsigned char *>(params.iv.constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &outLen,
                             reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size())) == 1
        && outLen == plain.size();
    return ok ? out : QByteArray();
}

// A context with the key schedule of params done once; nullptr on a failure.
EVP_CIPHER_CTX *newKeyedContext(const CipherParams &params)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr,
                              reinterpret_cast<const unsigned char *>(params.key.constData()),
                              reinterpret_cast<const unsigned char *>(params.iv.constData())) == 1)
        return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
}

// One AES-128-CTR pass with a fresh context, so the key stream starts at the IV every time.
QByteArray encryptCtr(const CipherParams &params, const QByteArray &plain)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outLen = 0;
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr,
                              reinterpret_cast<const unsigned char *>(params.key.constData()),
                              reinterpret_cast<const unsigned char *>(params.iv.constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &outLen,
                             reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size())) == 1
        && outLen == plain.size();
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : QByteArray();
}

QString joinNative(const QString &a, const QString &b)
{
    return a + QDir::separator() + b;
}

bool existsAndLargerThan(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > limit;
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

LocalLoggerWorker::LocalLoggerWorker(const QString &logDir, const LoggerSplitType &splitType,
                                     const QString &prefix, bool encrypt,
                                     std::shared_ptr<const LogClock> clock)
    : m_logDir(logDir)
    , m_splitType(splitType)
    , m_encrypt(encrypt)
    , m_prefix(prefix)
    , m_clock(clock ? std::move(clock) : std::make_shared<const LogClock>())
{
    m_thread.reset(new QThread);
    connect(m_thread.get(), &QThread::started, this, &LocalLoggerWorker::processQueue);
    moveToThread(m_thread.get());
    if (!QDir(m_logDir).exists())
        QDir().mkpath(m_logDir);
    m_type = LogType::Local;
    m_thread->start(QThread::InheritPriority);
}

LocalLoggerWorker::~LocalLoggerWorker()
{
    LocalLoggerWorker::stop();
    // The thread has ended: nothing encrypts with the context any more.
    EVP_CIPHER_CTX_free(m_cipher);
}

void LocalLoggerWorker::prepareProcessState()
{
    // Run once what a worker runs for a record, so that OpenSSL's and Qt's process-wide state
    // exists before the caller (the logger singleton) registers its own destruction. Exit
    // handlers run in reverse order, so that state then outlives the last drain at exit.
    OPENSSL_init_crypto(0, nullptr);
    const CipherParams &params = cipherParams();
    if (params.valid())
        encryptCtr(params, QByteArrayLiteral("x")).toBase64();
    LogClock::localNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz MMdd_HHmmss"));
    QDir::cleanPath(QFileInfo(QDir::currentPath()).absoluteFilePath());
}

QByteArray LocalLoggerWorker::transformWithLocalLogCipher(const QByteArray &data)
{
    const CipherParams &params = cipherParams();
    return params.valid() ? encryptCtr(params, data) : QByteArray();
}

void LocalLoggerWorker::enqueueMessage(const QString &message)
{
    QMutexLocker locker(&m_queueLock);
    // The worker waits only on an empty queue; while it writes a batch the next one gathers
    // without a wake-up (a system call) per record.
    const bool wasEmpty = m_queue.isEmpty();
    m_queue.append(message);
    ++m_enqueuedCount;
    if (wasEmpty)
        m_wakeUp.wakeOne();
}

void LocalLoggerWorker::stop()
{
    {
        QMutexLocker locker(&m_queueLock);
        m_running = false;
        m_wakeUp.wakeOne();
    }
    BaseLoggerWorker::stop();
}

bool LocalLoggerWorker::waitUntilWritten(int timeoutMs)
{
    if (m_thread && QThread::currentThread() == m_thread.get())
        return false; // the worker cannot wait for itself
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_queueLock);
    const quint64 target = m_enqueuedCount;
    while (m_handledCount < target) {
        if (!m_written.wait(&m_queueLock, deadline))
            return m_handledCount >= target;
    }
    return true;
}

void LocalLoggerWorker::processQueue()
{
    CheckLogNeedNew(); // the first file is opened at once
    for (;;) {
        QList<QString> batch;
        {
            QMutexLocker locker(&m_queueLock);
            while (m_queue.isEmpty() && m_running)
                m_wakeUp.wait(&m_queueLock);
            if (m_queue.isEmpty())
                return; // stopped, and everything accepted has been handled
            batch.swap(m_queue);
        }
        // The file is chosen when the batch is in hand, not before the wait, so that a line
        // logged after an idle spell lands in the file of its own hour or day.
        CheckLogNeedNew();
        writeBatch(batch);
        QMutexLocker locker(&m_queueLock);
        m_handledCount += quint64(batch.size());
        m_written.wakeAll();
    }
}

void LocalLoggerWorker::writeBatch(const QList<QString> &batch)
{
    if (!m_logFile.isOpen())
        return;
    // The whole batch goes to the file in one write: a download logs tens of records for each
    // volume, and a system call for each would cost more than the records themselves.
    QByteArray out;
    out.reserve(batch.size() * 256);
    const QByteArray app = '[' + m_appName.toUtf8() + "] ";
    for (const QString &line : batch)
        appendFileRecord(app, line, &out);
    m_logFile.write(out);
    m_logFile.flush();
}

void LocalLoggerWorker::appendFileRecord(const QByteArray &app, const QString &line, QByteArray *out) const
{
    QByteArray plain = app + line.toUtf8();
    if (!m_encrypt) {
        out->append(plain).append('\n');
        return;
    }
    if (!plain.endsWith('\n'))
        plain += '\n';
    const QByteArray cipher = EncryptLocalLog(plain);
    if (cipher.isEmpty())
        return;
    out->append(cipher.toBase64()).append('\n');
}

QByteArray LocalLoggerWorker::EncryptLocalLog(const QByteArray &plain) const
{
    const CipherParams &params = cipherParams();
    if (!params.valid()) {
        // Never fall back to writing the line in the clear.
        if (!m_reportedCipherFailure) {
            m_reportedCipherFailure = true;
            qWarning() << "[logcenter] local log key or IV is not 32 hex digits; lines are dropped";
        }
        return {};
    }
    // The key schedule is done once for the worker; each record only sets the counter back.
    if (!m_cipher)
        m_cipher = newKeyedContext(params);
    return m_cipher ? encryptCtrWith(m_cipher, params, plain) : encryptCtr(params, plain);
}

QString LocalLoggerWorker::folderPath() const
{
    return joinNative(m_logDir, m_prefix);
}

void LocalLoggerWorker::CheckLogNeedNew()
{
    const QDateTime now = m_clock->now();
    QString target;
    switch (m_splitType) {
    case LoggerSplitType::SplitPerSession:
        target = targetPerSession(now);
        break;
    case LoggerSplitType::SplitPerProcessDay:
        target = targetPerProcessDay(now);
        break;
    case LoggerSplitType::SplitSingleFile:
        target = targetSingleFile();
        break;
    default:
        target = targetPerHour(now);
        break;
    }
    if (m_logFile.isOpen() && !target.isEmpty() && !m_logFile.fileName().isEmpty()
        && cleanAbsolute(m_logFile.fileName()) == cleanAbsolute(target)) {
        return;
    }
    openTarget(target);
}

QString LocalLoggerWorker::targetPerSession(const QDateTime &now)
{
    const QString format = QStringLiteral("MMdd_HHmmss");
    if (m_startStamp.isEmpty())
        m_startStamp = now.toString(format);
    auto name = [this] {
        return joinNative(folderPath(), m_prefix + '_' + m_startStamp + QStringLiteral(".log"));
    };
    if (existsAndLargerThan(name(), m_sizeLimit))
        m_startStamp = now.toString(format);
    return name();
}

QString LocalLoggerWorker::targetPerProcessDay(const QDateTime &now) const
{
    const QString base = m_prefix + '_' + QString::number(QCoreApplication::applicationPid()) + '_'
                         + now.toString(QStringLiteral("yyyyMMdd"));
    auto name = [&](int n) {
        const QString file = n == 0 ? base + QStringLiteral(".log")
                                    : base + '_' + QString::number(n) + QStringLiteral(".log");
        return joinNative(folderPath(), file);
    };
    int index = -1;
    if (m_logFile.isOpen()) {
        const QString open = QFileInfo(m_logFile.fileName()).completeBaseName();
        const QString continuation = base + '_';
        if (open.compare(base, Qt::CaseInsensitive) == 0) {
            index = 0;
        } else if (open.startsWith(continuation, Qt::CaseInsensitive)) {
            bool ok = false;
            const int n = open.mid(continuation.size()).toInt(&ok);
            if (ok && n > 0)
                index = n;
        }
    }
    if (index >= 0) {
        if (!existsAndLargerThan(name(index), m_sizeLimit))
            return name(index);
        int k = index + 1;
        while (QFileInfo::exists(name(k)))
            ++k;
        return name(k);
    }
    if (!existsAndLargerThan(name(0), m_sizeLimit))
        return name(0);
    int k = 1;
    while (existsAndLargerThan(name(k), m_sizeLimit))
        ++k;
    return name(k);
}

QString LocalLoggerWorker::targetSingleFile()
{
    const QString target = joinNative(folderPath(), m_prefix + QStringLiteral(".log"));
    if (!existsAndLargerThan(target, m_sizeLimit)) {
        m_reportedBackupFailure = false;
        return target;
    }
    const QString backup = target + QStringLiteral(".backup");
    if (QFileInfo::exists(backup))
        QFile::remove(backup);
    if (m_logFile.isOpen())
        m_logFile.close();
    if (QFile::rename(target, backup)) {
        m_reportedBackupFailure = false;
    } else if (!m_reportedBackupFailure) {
        m_reportedBackupFailure = true;
        qInfo() << "Failed to backup log file:" << target;
    }
    return target;
}

QString LocalLoggerWorker::targetPerHour(const QDateTime &now) const
{
    return QStringLiteral("%1/%2_%3.log")
        .arg(m_logDir, m_prefix, now.toString(QStringLiteral("MMdd_HH")));
}

void LocalLoggerWorker::openTarget(const QString &target)
{
    if (m_logFile.isOpen())
        m_logFile.close();
    m_logFile.setFileName(target);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    if (m_logFile.open(QIODevice::Append | QIODevice::Text)) {
        m_reportedOpenFailure.clear();
        return;
    }
    if (m_reportedOpenFailure != target) {
        m_reportedOpenFailure = target;
        qDebug() << "Failed to open log file:" << target;
    }
}
