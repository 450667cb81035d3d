/*
 * Runs a services double and talks to it as a blocking client. The keys, CA file and base address
 * come from the double, while the sign key and the key pair are the fixed texts of the class. A
 * request passes through send, which spins a local event loop until the reply ends or the time is
 * up.
 */
#include "TovServicePeer.h"

#include "commontool/ServiceTls.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

TovServicePeer::TovServicePeer()
    : m_network(new QNetworkAccessManager)
{
}

TovServicePeer::~TovServicePeer()
{
    // Deleting the manager also deletes its remaining replies, so client connections are gone
    // before the double stops.
    delete m_network;
    m_double.stop();
}

bool TovServicePeer::start(const QString &folder)
{
    return m_double.start(folder, {QStringLiteral("--sign-key"), QString::fromLatin1(kSignKeyText)});
}

QMap<QString, QString> TovServicePeer::settings() const
{
    return {{QStringLiteral("launchServerPubKey"), launchServerPubKey()},
            {QStringLiteral("accountServerPubKey"), accountServerPubKey()},
            {QStringLiteral("aesOpenApi"), QString::fromLatin1(kKeyPair)},
            {QStringLiteral("serviceCaFile"), m_double.caFile()}};
}

QString TovServicePeer::launchServerPubKey() const
{
    return m_double.info(QStringLiteral("launchServerPubKey"));
}

QString TovServicePeer::accountServerPubKey() const
{
    return m_double.info(QStringLiteral("accountServerPubKey"));
}

QUrl TovServicePeer::url(const QString &path) const
{
    return QUrl(m_double.baseUrl() + path);
}

TovServicePeer::Reply TovServicePeer::send(const QNetworkRequest &request, const QByteArray &body, bool post)
{
    QNetworkRequest copy(request);
    copy.setSslConfiguration(ServiceTls::configuration());
    QNetworkReply *reply = post ? m_network->post(copy, body) : m_network->get(copy);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that had already finished would not signal again, and the loop would then wait the
    // full 30 seconds.
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    // The result is taken before abort, which would turn a running reply's state into a cancelled
    // one and hide the timeout.
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.sign = reply->rawHeader("Tov-Sign");
    reply->abort();
    reply->deleteLater();
    return result;
}

TovServicePeer::Reply TovServicePeer::post(const QNetworkRequest &request, const QByteArray &body)
{
    return send(request, body, true);
}

bool TovServicePeer::script(const QJsonObject &script)
{
    return m_double.script(script);
}

QJsonArray TovServicePeer::received(const QString &path)
{
    return m_double.received(path);
}
