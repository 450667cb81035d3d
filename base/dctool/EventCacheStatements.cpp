#include "dctool/EventCacheStatements.h"

#include <QSqlDriver>
#include <QSqlResult>

#include <sqlite3.h>

namespace {

const QString kObjectName = QStringLiteral("EventCacheStatements");

// The driver's compiled statement behind the query; null once a close has finalised it.
sqlite3_stmt *compiledStatement(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() ? *static_cast<sqlite3_stmt *const *>(handle.constData()) : nullptr;
}

} // namespace

EventCacheStatements::EventCacheStatements(QSqlDriver *driver)
    : QObject(driver)
    , m_driver(driver)
{
    setObjectName(kObjectName);
}

EventCacheStatements *EventCacheStatements::of(QSqlDatabase &db)
{
    QSqlDriver *driver = db.driver();
    if (auto *set = driver->findChild<EventCacheStatements *>(kObjectName, Qt::FindDirectChildrenOnly))
        return set;
    return new EventCacheStatements(driver);
}

sqlite3_stmt *EventCacheStatements::statement(const QString &sql, QSqlError *error)
{
    std::shared_ptr<QSqlQuery> &slot = m_queries[sql];
    sqlite3_stmt *statement = slot ? compiledStatement(*slot) : nullptr;
    if (!statement) {
        // The query owns the result it is handed; no copy of the connection is held, so the
        // connection can be removed while the set lives on its driver.
        slot = std::make_shared<QSqlQuery>(m_driver->createResult());
        slot->setForwardOnly(true);
        if (!slot->prepare(sql)) {
            *error = slot->lastError();
            return nullptr;
        }
        statement = compiledStatement(*slot);
        if (!statement) {
            *error = QSqlError(QStringLiteral("Unable to prepare statement"), QString(), QSqlError::StatementError);
            return nullptr;
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
}
