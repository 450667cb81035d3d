#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
struct NetworkResponse;

// Posts the device description for the player's game account and role to the customer-service
// site's "/fans/ext.php", at most once an hour for one description, and never twice at once.
// What was delivered and what is on its way live here: the process-wide reporter serves the
// launcher, tests make their own with their own clock.
class CustomerServiceExtReporter
{
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    // The system clock when none is given.
    explicit CustomerServiceExtReporter(Clock nowMs = {});
    ~CustomerServiceExtReporter();
    CustomerServiceExtReporter(const CustomerServiceExtReporter &) = delete;
    CustomerServiceExtReporter &operator=(const CustomerServiceExtReporter &) = delete;

    static CustomerServiceExtReporter &processWide();

    // Sends the report unless it was delivered within the hour or is on its way; returns at
    // once, the reply is handled on this thread. Without a configured site it logs so.
    void report();
    // Reports posted whose reply has not come yet.
    int pendingCount() const { return int(m_pending.size()); }

private:
    void post(const QString &address, const QStringList &account, const QString &exmap, const QByteArray &body);
    void onReply(const QStringList &account, const QString &exmap, const NetworkResponse &response);

    Clock m_nowMs;
    // (appid, uid, roleid) -> (exmap, time of the successful reply)
    QHash<QStringList, QPair<QString, qint64>> m_reported;
    // (appid, uid, roleid, exmap) of the requests in flight
    QSet<QStringList> m_pending;
    // The replies' context: made on the first report's thread, it ends them with the reporter.
    std::unique_ptr<QObject> m_context;
};

// The process-wide reporter's report; the customer-service button and the game views call it
// before they open the help page.
void reportCustomerServiceExt();
