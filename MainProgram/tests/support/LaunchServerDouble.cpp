#include "LaunchServerDouble.h"

#include "TestEnvironment.h"
#include "commontool/ServiceTls.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

bool LaunchServerDouble::start(TestEnvironment &env, const QMap<QString, QString> &extraSettings)
{
    if (!m_peer.start(QStringLiteral("services_double.py"),
                      {QStringLiteral("--dir"), env.path(QStringLiteral("double")), QStringLiteral("--ports"),
                       QStringLiteral("2")}))
        return false;
    const QJsonArray ports = m_peer.readyInfo().value(QStringLiteral("ports")).toArray();
    if (ports.size() != 2)
        return false;
    m_primaryPort = ports.at(0).toInt();
    m_backupPort = ports.at(1).toInt();
    m_ca = m_peer.readyInfo().value(QStringLiteral("ca")).toString();
    QMap<QString, QString> settings{{QStringLiteral("serviceCaFile"), m_ca},
                                    {QStringLiteral("launchServerPrimaryUrl"), primaryUrl()},
                                    {QStringLiteral("launchServerBackupUrl"), backupUrl()}};
    settings.insert(extraSettings);
    env.setSettings(settings);
    groundkit::settings::reload();
    launcher_core::settings::reload();
    return true;
}

QString LaunchServerDouble::primaryUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_primaryPort);
}

QString LaunchServerDouble::backupUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_backupPort);
}

QByteArray LaunchServerDouble::control(const QString &path, const QByteArray &body)
{
    // An access manager of its own, so the control calls never share a connection with the
    // code under test.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(primaryUrl() + path));
    request.setSslConfiguration(ServiceTls::configuration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = body.isNull() ? network.get(request) : network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return answer;
}

bool LaunchServerDouble::script(const QJsonObject &script)
{
    return !control(QStringLiteral("/_script"), QJsonDocument(script).toJson(QJsonDocument::Compact)).isEmpty();
}

QJsonArray LaunchServerDouble::received(const QString &path)
{
    return QJsonDocument::fromJson(control(QStringLiteral("/_received"), QByteArray())).object().value(path).toArray();
}

QJsonArray LaunchServerDouble::receivedOn(const QString &path, int port)
{
    QJsonArray onPort;
    for (const QJsonValue &entry : received(path)) {
        if (entry.toObject().value(QStringLiteral("port")).toInt() == port)
            onPort.append(entry);
    }
    return onPort;
}
