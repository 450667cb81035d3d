#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

// The event cache's statements, compiled once per connection and kept on the connection's
// driver (so they go when the connection goes): a flush tick then binds and runs them instead of
// parsing its SQL again, which cost more than running it. A close of the connection finalises
// the compiled statements; such a statement is prepared afresh on its next use.
class EventCacheStatements : public QObject
{
public:
    // The set of that open connection (created on first use).
    static EventCacheStatements *of(QSqlDatabase &db);

    // Runs the statement with these values bound in order. The query (also the failed one, for
    // its error) stays valid until the next run of the same SQL; a caller that reads rows calls
    // finish() on it when done.
    bool run(const QString &sql, const QVariantList &binds, QSqlQuery **query);

private:
    explicit EventCacheStatements(QSqlDriver *driver);

    QSqlDriver *m_driver;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
};
