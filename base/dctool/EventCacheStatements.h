#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <memory>

struct sqlite3_stmt;

// The event cache's statements, compiled once per connection and kept on the connection's
// driver (so they go when the connection goes): a flush tick then binds and steps them instead
// of parsing its SQL again, which cost more than running it. The driver owns each compiled
// statement (a close of the connection finalises them all; such a statement is compiled afresh
// on its next use); the cache steps it through SQLite itself, which saves the driver's row
// cache and its conversions of every value.
class EventCacheStatements : public QObject
{
public:
    // The set of that open connection (created on first use).
    static EventCacheStatements *of(QSqlDatabase &db);

    // The compiled statement of that SQL, reset and with no values bound; null when it does not
    // compile (*error then says why).
    sqlite3_stmt *statement(const QString &sql, QSqlError *error);

private:
    explicit EventCacheStatements(QSqlDriver *driver);

    QSqlDriver *m_driver;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
};
