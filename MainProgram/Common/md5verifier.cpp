/*
 * Hashes the listed files in one background task and compares the digests with those of the
 * manifest. startVerify hands the list to runCheck on a pool thread, which takes the entries in
 * order through checkEntry; that writes the outcome into the entry, while account turns hashed or
 * missing bytes into spaced progress signals. The caller's thread and the task share the atomic
 * cancel flag, which is read between entries and handed to the hashing. A cancelled run still ends
 * with finished.
 */
#include "Common/md5verifier.h"

#include "Common/filecheck.h"
#include "Game/gamesetting.h"

#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

namespace {

constexpr qint64 kMinimumStepBytes = 8388608;

} // namespace

struct Md5Verifier::Accounting
{
    qint64 total = 0;
    qint64 step = 0;
    qint64 threshold = 0;
    qint64 checked = 0;
};

Md5Verifier::Md5Verifier(QObject *parent, GameSetting *setting)
    : QObject(parent)
    , m_setting(setting)
{
    // The signals are emitted on a pool thread, and a queued connection can carry this type only
    // once it is registered.
    qRegisterMetaType<RepaireFileInfo>("RepaireFileInfo");
}

Md5Verifier::~Md5Verifier() = default;

void Md5Verifier::startVerify(QList<RepaireFileInfo> &files, qint64 totalBytes)
{
    // A pointer, because capturing files by value would copy the list and the results would miss
    // the caller's entries.
    QList<RepaireFileInfo> *list = &files;
    // The future is not kept: finished tells the caller when the task is done.
    (void)QtConcurrent::run([this, list, totalBytes] { runCheck(*list, totalBytes); });
}

bool Md5Verifier::requestCancel()
{
    return m_cancel.exchange(true);
}

void Md5Verifier::runCheck(QList<RepaireFileInfo> &files, qint64 totalBytes)
{
    Accounting accounting;
    accounting.total = totalBytes;
    // A total of 1,000,000,000 gives steps of 50,000,000; for 100,000,000 the twentieth is
    // 5,000,000, so the minimum of 8,388,608 applies.
    accounting.step = std::max(totalBytes / 20, kMinimumStepBytes);
    accounting.threshold = accounting.step;
    qInfo().noquote() << "[Md5Verifier]check full md5 start";
    qInfo().noquote() << "[Md5Verifier]" << "files number: " << QString::number(files.size())
                      << "totalBytes::" << QString::number(totalBytes);
    const QString root = (m_setting ? m_setting : GameSetting::instance())->veldmarkPath();
    for (RepaireFileInfo &entry : files) {
        if (m_cancel.load())
            break;
        checkEntry(entry, root, accounting);
    }
    qInfo().noquote() << "[Md5Verifier]check full md5 end";
    emit finished();
}

void Md5Verifier::checkEntry(RepaireFileInfo &entry, const QString &root, Accounting &accounting)
{
    // A manifest path comes from the server: one that is absolute, climbs with "..", or leads
    // out of the root through a link is never read and counts as missing.
    QString refusal;
    const QString path = SafePath::joinUnder(root, entry.file_path, &refusal);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        entry.error = RepaireError::FileMissing;
        emit fileFailed(entry);
        // A missing file's size counts as done, so the progress can still reach the total.
        account(entry.size, accounting);
        const QString shown = path.isEmpty() ? QDir(root).filePath(entry.file_path) : path;
        qWarning().noquote() << "[Md5Verifier]" << "not exist file:" << FileCheck::shortForLog(shown);
        return;
    }
    QString digest;
    FileCheck::fileMd5(path, m_cancel, &digest, [this, &accounting](qint64 bytes) { account(bytes, accounting); });
    entry.checked = true;
    if (digest.isEmpty()) {
        qWarning().noquote() << "calc md5 is empty" << FileCheck::shortForLog(path);
        return;
    }
    // After a cancel the digest may not cover the whole file, so a difference is no proof of
    // damage.
    if (!m_cancel.load() && digest.compare(entry.full_md5, Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "[Md5Verifier]" << "file:" << FileCheck::shortForLog(path) << "calc md5:" << digest
                             << "config md5:" << entry.full_md5;
        entry.error = RepaireError::FileDamaged;
        emit fileFailed(entry);
    }
}

void Md5Verifier::account(qint64 bytes, Accounting &accounting)
{
    accounting.checked += bytes;
    if (accounting.checked >= accounting.threshold) {
        emit progress(accounting.checked, accounting.total);
        accounting.threshold += accounting.step;
    }
}
