/*
 * Wraps the services_double.py peer: start() launches it on a folder, and its ready line then
 * supplies the ports, CA file and other strings that the getters return. pointSettings() passes
 * that CA to the code under test through its settings file. script() and received() both go
 * through control(), which makes one blocking HTTPS request to the first port.
 */
#include "ServicesDouble.h"

#include "TestEnvironment.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

bool ServicesDouble::start(const QString &folder, const QStringList &arguments)
{
    return m_peer.start(QStringLiteral("services_double.py"), QStringList{QStringLiteral("--dir"), folder} + arguments);
}

QList<int> ServicesDouble::ports() const
{
    // With "ports" [4001, 4002] the result is both and port() gives 4001; without that list, the
    // single "port" value becomes a list of one.
    const QJsonArray listed = readyInfo().value(QStringLiteral("ports")).toArray();
    if (listed.isEmpty())
        return {m_peer.port()};
    QList<int> ports;
    for (const QJsonValue &port : listed)
        ports.append(port.toInt());
    return ports;
}

int ServicesDouble::port() const
{
    return ports().value(0);
}

QString ServicesDouble::baseUrl(int port) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port != 0 ? port : this->port());
}

QString ServicesDouble::caFile() const
{
    return info(QStringLiteral("ca"));
}

QString ServicesDouble::info(const QString &key) const
{
    return readyInfo().value(key).toString();
}

void ServicesDouble::pointSettings(TestEnvironment &env, QMap<QString, QString> values) const
{
    // values is this call's own copy, so the added entry does not reach the caller's map.
    if (!values.contains(QStringLiteral("serviceCaFile")))
        values.insert(QStringLiteral("serviceCaFile"), caFile());
    env.setSettings(values);
}

QByteArray ServicesDouble::control(const QString &path, const QByteArray &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl() + path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caFile(), QSsl::Pem));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // A null body selects GET and any other body POST. received() passes a null one, while
    // script() sends at least "{}".
    QNetworkReply *reply = body.isNull() ? network.get(request) : network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // The finished signal of a reply that is already done would not end a loop entered afterwards,
    // so the loop runs for a pending reply, for at most 20 s.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return answer;
}

bool ServicesDouble::script(const QJsonObject &script)
{
    return !control(QStringLiteral("/_script"), QJsonDocument(script).toJson(QJsonDocument::Compact)).isEmpty();
}

QJsonArray ServicesDouble::received(const QString &path)
{
    // A failed request and a path absent from the answer both give an empty array.
    return QJsonDocument::fromJson(control(QStringLiteral("/_received"), QByteArray())).object().value(path).toArray();
}
