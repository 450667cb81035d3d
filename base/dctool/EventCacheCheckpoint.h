#pragma once

#include <QObject>

class QSqlDatabase;
class QSqlDriver;
struct sqlite3;

// The write-ahead log's checkpoint of a cache connection, taken out of the commit that fills the
// log: SQLite would otherwise copy the log back into the file (and sync both) inside whichever
// claim, release or store happens to cross its threshold. Here that commit only asks for a
// checkpoint, which runs when the connection's thread returns to its event loop, after the work
// at hand. A thread that never gets there still checkpoints, inline, once the log is several
// times longer. The checkpoint is SQLite's usual passive one: it waits for nobody and leaves
// what other connections still read.
class EventCacheCheckpoint : public QObject
{
public:
    // Log frames from which a checkpoint is asked for (SQLite's own automatic threshold), and
    // from which it is run inline because the asked-for one has not come.
    static constexpr int kFrames = 1000;
    static constexpr int kInlineFrames = 8 * kFrames;

    // Replaces SQLite's automatic checkpoint of that open connection.
    static void install(QSqlDatabase &db);

private:
    explicit EventCacheCheckpoint(QSqlDriver *driver);
    static int afterCommit(void *self, sqlite3 *db, const char *schema, int frames);
    void runAsked();

    QSqlDriver *m_driver;
    int m_frames = 0; // in the log after the last commit
    bool m_asked = false;
};
