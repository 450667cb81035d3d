#pragma once

#include "NetWork/GameDataRecords.h"

#include <QList>
#include <QObject>

#include <atomic>

class GameSetting;

// Checks manifest entries against the files of the bound game installation by their whole-file
// MD5, on one task of the global thread pool, and reports through signals: byte progress over
// the whole list, each missing or damaged file, and the end of the check. Entries that point
// outside the install root count as missing files.
//
// The task works on the caller's list itself: the caller keeps the list (and this verifier)
// alive and leaves the list untouched until finished, and reads the entries' status codes and
// checked flags only after it. One verifier serves one check: the cancel flag is never cleared.
class Md5Verifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md5Verifier)

public:
    // Reads the install root from setting, or from GameSetting::instance() without one.
    explicit Md5Verifier(QObject *parent = nullptr, GameSetting *setting = nullptr);
    ~Md5Verifier() override;

    // Starts the check of files and returns at once. totalBytes is the caller's count of the
    // bytes to check; it only scales the progress reports.
    void startVerify(QList<RepaireFileInfo> &files, qint64 totalBytes);
    // Sets the cancel flag and returns its previous value; any thread.
    bool requestCancel();

signals:
    void progress(qint64 checkedBytes, qint64 totalBytes);
    void fileFailed(RepaireFileInfo file);
    void finished();

private:
    struct Accounting;
    void runCheck(QList<RepaireFileInfo> &files, qint64 totalBytes);
    void checkEntry(RepaireFileInfo &entry, const QString &root, Accounting &accounting);
    void account(qint64 bytes, Accounting &accounting);

    GameSetting *m_setting = nullptr;
    std::atomic_bool m_cancel{false};
};
