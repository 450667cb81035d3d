#include "dctool/EventCacheStatements.h"

#include <QSqlDriver>
#include <QSqlResult>

namespace {

const QString kObjectName = QStringLiteral("EventCacheStatements");

// Whether the driver still holds the compiled statement (a close finalises it and leaves the
// statement handle null).
bool compiled(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() && *static_cast<void *const *>(handle.constData()) != nullptr;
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

bool EventCacheStatements::run(const QString &sql, const QVariantList &binds, QSqlQuery **query)
{
    std::shared_ptr<QSqlQuery> &slot = m_queries[sql];
    if (!slot || !compiled(*slot)) {
        // The query owns the result it is handed; no copy of the connection is held, so the
        // connection can be removed while the set lives on its driver.
        slot = std::make_shared<QSqlQuery>(m_driver->createResult());
        slot->setForwardOnly(true);
        *query = slot.get();
        if (!slot->prepare(sql))
            return false;
    }
    QSqlQuery *statement = slot.get();
    *query = statement;
    for (qsizetype i = 0; i < binds.size(); ++i)
        statement->bindValue(int(i), binds.at(i));
    return statement->exec();
}
