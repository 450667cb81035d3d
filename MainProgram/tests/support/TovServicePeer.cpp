#include "TovServicePeer.h"

#include "commontool/ServiceTls.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

TovServicePeer::TovServicePeer()
    : m_network(new QNetworkAccessManager)
{
}

TovServicePeer::~TovServicePeer()
{
    delete m_network;
    m_peer.stop();
}

bool TovServicePeer::start(const QString &folder)
{
    return m_peer.start(QStringLiteral("services_double.py"),
                        {QStringLiteral("--dir"), folder, QStringLiteral("--sign-key"), QString::fromLatin1(kSignKeyText)});
}

QMap<QString, QString> TovServicePeer::settings() const
{
    return {{QStringLiteral("launchServerPubKey"), launchServerPubKey()},
            {QStringLiteral("accountServerPubKey"), accountServerPubKey()},
            {QStringLiteral("aesOpenApi"), QString::fromLatin1(kKeyPair)},
            {QStringLiteral("serviceCaFile"), m_peer.readyInfo().value(QStringLiteral("ca")).toString()}};
}

QString TovServicePeer::launchServerPubKey() const
{
    return m_peer.readyInfo().value(QStringLiteral("launchServerPubKey")).toString();
}

QString TovServicePeer::accountServerPubKey() const
{
    return m_peer.readyInfo().value(QStringLiteral("accountServerPubKey")).toString();
}

QUrl TovServicePeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_peer.port()).arg(path));
}

TovServicePeer::Reply TovServicePeer::send(const QNetworkRequest &request, const QByteArray &body, bool post)
{
    QNetworkRequest copy(request);
    copy.setSslConfiguration(ServiceTls::configuration());
    QNetworkReply *reply = post ? m_network->post(copy, body) : m_network->get(copy);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply result;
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
    QNetworkRequest request(url(QStringLiteral("/_script")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return send(request, QJsonDocument(script).toJson(QJsonDocument::Compact), true).status == 200;
}

QJsonArray TovServicePeer::received(const QString &path)
{
    const Reply reply = send(QNetworkRequest(url(QStringLiteral("/_received"))), {}, false);
    return QJsonDocument::fromJson(reply.body).object().value(path).toArray();
}
