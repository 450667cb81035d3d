/*
 * Builds the signed device report for the current game account, posts it and remembers the
 * outcome. report() collects account, role and description, stops when the same report was
 * delivered within the hour or is in flight, and otherwise hands the body to post(). The reply
 * reaches onReply(), which takes the entry out of the in-flight set and, on success, records the
 * delivery. Both tables are plain members without a lock, so report() and the replies must share
 * one thread.
 */
#include "TopBar/customerserviceextreporter.h"

#include "NetWork/NetworkManager.h"
#include "NxSDKTools/NxSDKTools.h"
#include "TopBar/customerservicesite.h"
#include "TopBar/devicedescription.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

namespace {

constexpr qint64 kOneHourMs = 3600000;
constexpr int kTransferTimeoutMs = 8000;

qint64 systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// An empty function counts as no clock, so m_nowMs can be called later without a check.
CustomerServiceExtReporter::CustomerServiceExtReporter(Clock nowMs)
    : m_nowMs(nowMs ? std::move(nowMs) : Clock(systemNowMs))
{
}

// Defined here, where QObject is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete m_context.
CustomerServiceExtReporter::~CustomerServiceExtReporter() = default;

CustomerServiceExtReporter &CustomerServiceExtReporter::processWide()
{
    // Lives until the process ends, as its replies may come at any time.
    static auto *reporter = new CustomerServiceExtReporter;
    return *reporter;
}

void CustomerServiceExtReporter::report()
{
    const CustomerServiceSite site = CustomerServiceSite::fromSettings();
    if (!site.isConfigured()) {
        qInfo() << "[CustomerService] customer service is not configured, no ext report";
        return;
    }
    const QString appid = NxSDKTools::customerServiceAppId();
    QString uid = readGameConfigValue(QStringLiteral("GameUserID_VG"));
    if (uid.isEmpty())
        uid = QStringLiteral("0");
    const QString roleid = readGameConfigValue(QStringLiteral("GameRoleId_VG"));
    const QString exmap = deviceInfoJson();
    if (exmap.isEmpty())
        return;

    const qint64 now = m_nowMs();
    const QStringList account{appid, uid, roleid};
    const auto delivered = m_reported.constFind(account);
    // With a delivery at 10:00 the same description is held back until 10:59:59.999 and goes out
    // again at 11:00. A changed description goes at once, and so does any when the clock was set
    // back behind the delivery time.
    if (delivered != m_reported.cend() && delivered->first == exmap && delivered->second <= now
        && now - delivered->second < kOneHourMs)
        return;
    // The description is part of this key, so a changed one may be sent while the old one is still
    // in flight.
    if (m_pending.contains(account + QStringList{exmap}))
        return;

    // QMap sorts by key, so the values are signed in the order appid, exmap, roleid, uid, whatever
    // the order in the body, and before form encoding.
    const QMap<QString, QString> signedFields{{QStringLiteral("appid"), appid},
                                              {QStringLiteral("exmap"), exmap},
                                              {QStringLiteral("roleid"), roleid},
                                              {QStringLiteral("uid"), uid}};
    const QString sign = customerServiceSignature(signedFields, site.signKey);
    const QByteArray body = "appid=" + formUrlEncode(appid) + "&uid=" + formUrlEncode(uid) + "&roleid="
                            + formUrlEncode(roleid) + "&exmap=" + formUrlEncode(exmap) + "&sign=" + sign.toLatin1();
    post(site.pageAddress(QStringLiteral("ext.php")), account, exmap, body);
}

void CustomerServiceExtReporter::post(const QString &address, const QStringList &account, const QString &exmap,
                                      const QByteArray &body)
{
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kTransferTimeoutMs);
    // Entered before the request starts; onReply() must build the identical key, or the entry
    // would block this report for good.
    m_pending.insert(account + QStringList{exmap});
    if (!m_context)
        m_context = std::make_unique<QObject>();
    NetworkManager::instance()->postAsync(request, body, m_context.get(),
                                          [this, account, exmap](const NetworkResponse &response) {
                                              onReply(account, exmap, response);
                                          });
}

void CustomerServiceExtReporter::onReply(const QStringList &account, const QString &exmap,
                                         const NetworkResponse &response)
{
    m_pending.remove(account + QStringList{exmap});
    // Anything but 204, even a 200, leaves m_reported alone, so the next report() tries again.
    if (response.qtError == 0 && response.httpStatus == 204) {
        m_reported.insert(account, {exmap, m_nowMs()});
        return;
    }
    qWarning() << "[CustomerService] ext.php status" << response.httpStatus << "error" << response.qtError
               << response.errorString;
}

void reportCustomerServiceExt()
{
    CustomerServiceExtReporter::processWide().report();
}
