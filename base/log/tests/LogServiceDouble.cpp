#include "LogServiceDouble.h"

#include "commontool/ServiceTls.h"
#include "groundkit_settings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

const QString LogServiceDouble::kLogPath = QStringLiteral("/logservice/v4");
const QString LogServiceDouble::kDumpPath = QStringLiteral("/crash/crashreport/v2");

bool LogServiceDouble::start(TestEnvironment &env, const QMap<QString, QString> &extraSettings)
{
    if (!m_peer.start(QStringLiteral("services_double.py"), {QStringLiteral("--dir"), env.path("double")}))
        return false;
    m_base = QStringLiteral("https://127.0.0.1:%1").arg(m_peer.port());
    m_ca = m_peer.readyInfo().value(QStringLiteral("ca")).toString();
    QMap<QString, QString> values = settings();
    values.insert(extraSettings);
    env.setSettings(values);
    groundkit::settings::reload();
    return true;
}

QMap<QString, QString> LogServiceDouble::settings() const
{
    return {{QStringLiteral("logServiceHost"), QStringLiteral("127.0.0.1:%1").arg(m_peer.port())},
            {QStringLiteral("serviceCaFile"), m_ca}};
}

QByteArray LogServiceDouble::control(const QString &path, const QByteArray &body)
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

bool LogServiceDouble::script(const QString &path, int status, int delayMs, int times)
{
    QJsonObject script{{"path", path}, {"delay_ms", delayMs}, {"times", times}};
    if (status != 0)
        script.insert(QStringLiteral("status"), status);
    return !control(QStringLiteral("/_script"), QJsonDocument(script).toJson(QJsonDocument::Compact)).isEmpty();
}

QJsonArray LogServiceDouble::received(const QString &path)
{
    return QJsonDocument::fromJson(control(QStringLiteral("/_received"), QByteArray())).object().value(path).toArray();
}

QJsonArray LogServiceDouble::receivedSinceMark(const QString &path)
{
    const QJsonArray all = received(path);
    QJsonArray since;
    for (qsizetype i = m_marks.value(path); i < all.size(); ++i)
        since.append(all.at(i));
    return since;
}
