#include "CrashServiceDouble.h"

#include "commontool/ServiceTls.h"
#include "groundkit_settings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

const QString CrashServiceDouble::kPath = QStringLiteral("/crash/crashreport/v2");

bool CrashServiceDouble::start(TestEnvironment &env)
{
    if (!m_peer.start(QStringLiteral("services_double.py"), {QStringLiteral("--dir"), env.path("double")}))
        return false;
    m_base = QStringLiteral("https://127.0.0.1:%1").arg(m_peer.port());
    m_ca = m_peer.readyInfo().value(QStringLiteral("ca")).toString();
    env.setSettings(settings());
    groundkit::settings::reload();
    return true;
}

QMap<QString, QString> CrashServiceDouble::settings() const
{
    return {{QStringLiteral("logServiceHost"), QStringLiteral("127.0.0.1:%1").arg(m_peer.port())},
            {QStringLiteral("serviceCaFile"), m_ca}};
}

QByteArray CrashServiceDouble::control(const QString &path, const QByteArray &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_base + path));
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

bool CrashServiceDouble::script(int status, int delayMs, int times, bool drop)
{
    QJsonObject script{{"path", kPath}, {"delay_ms", delayMs}, {"times", times}, {"drop", drop}};
    if (status != 0)
        script.insert(QStringLiteral("status"), status);
    return !control(QStringLiteral("/_script"), QJsonDocument(script).toJson(QJsonDocument::Compact)).isEmpty();
}

bool CrashServiceDouble::scriptDump(const QString &fileName, int status, int times)
{
    const QJsonObject script{{"path", kPath + QLatin1Char('|') + fileName}, {"status", status}, {"times", times}};
    return !control(QStringLiteral("/_script"), QJsonDocument(script).toJson(QJsonDocument::Compact)).isEmpty();
}

QJsonArray CrashServiceDouble::received()
{
    return QJsonDocument::fromJson(control(QStringLiteral("/_received"), QByteArray())).object().value(kPath).toArray();
}

QJsonArray CrashServiceDouble::receivedSinceMark()
{
    const QJsonArray all = received();
    QJsonArray since;
    for (qsizetype i = m_mark; i < all.size(); ++i)
        since.append(all.at(i));
    return since;
}
