#include "dctool/EventCacheCheckpoint.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace {

const QString kObjectName = QStringLiteral("EventCacheCheckpoint");

sqlite3 *handleOf(QSqlDriver *driver)
{
    const QVariant handle = driver->handle();
    return handle.isValid() && driver->isOpen() ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
}

void checkpoint(sqlite3 *db)
{
    // Busy (another connection checkpoints) or locked (a transaction is open here): the next
    // commit over the threshold asks again.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

} // namespace

EventCacheCheckpoint::EventCacheCheckpoint(QSqlDriver *driver)
    : QObject(driver)
    , m_driver(driver)
{
    setObjectName(kObjectName);
}

void EventCacheCheckpoint::install(QSqlDatabase &db)
{
    QSqlDriver *driver = db.driver();
    sqlite3 *handle = driver ? handleOf(driver) : nullptr;
    if (!handle)
        return;
    auto *self = driver->findChild<EventCacheCheckpoint *>(kObjectName, Qt::FindDirectChildrenOnly);
    if (!self)
        self = new EventCacheCheckpoint(driver);
    sqlite3_wal_hook(handle, &EventCacheCheckpoint::afterCommit, self);
}

int EventCacheCheckpoint::afterCommit(void *self, sqlite3 *db, const char *, int frames)
{
    auto *checkpoints = static_cast<EventCacheCheckpoint *>(self);
    checkpoints->m_frames = frames;
    if (frames >= kInlineFrames) {
        checkpoint(db);
        checkpoints->m_frames = 0;
    } else if (frames >= kFrames && !checkpoints->m_asked) {
        checkpoints->m_asked = true;
        QMetaObject::invokeMethod(checkpoints, [checkpoints] { checkpoints->runAsked(); }, Qt::QueuedConnection);
    }
    return SQLITE_OK;
}

void EventCacheCheckpoint::runAsked()
{
    m_asked = false;
    // Not when an inline checkpoint came first, nor when the connection was closed meanwhile
    // (and perhaps opened again, without this hook).
    if (m_frames < kFrames)
        return;
    if (sqlite3 *db = handleOf(m_driver))
        checkpoint(db);
}
