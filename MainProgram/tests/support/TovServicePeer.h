#pragma once

#include "ServicesDouble.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;

// The services double as the protected services' side of the envelope: started with the
// launcher's key text, it answers POST /_tov/echo and can be scripted per request.
class TovServicePeer
{
public:
    // A key text of 32 ASCII characters and the shared pair the tests put into aesOpenApi.
    static constexpr char kSignKeyText[] = "VGVzdEVudmVsb3BlU2lnbktleTIwMjY=";
    static constexpr char kKeyPair[] = "VGVzdEVudmVsb3BlU2lnbktleTIwMjY=,MDEyMzQ1Njc4OWFiY2RlZg==";

    struct Reply
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        QByteArray sign; // the "Tov-Sign" reply header, empty when absent
    };

    TovServicePeer();
    ~TovServicePeer();
    TovServicePeer(const TovServicePeer &) = delete;
    TovServicePeer &operator=(const TovServicePeer &) = delete;

    bool start(const QString &folder);
    QString errorText() const { return m_double.errorText(); }

    // The settings that point the launcher at this double: both public keys, the key pair and
    // the test CA. The caller writes them (TestEnvironment::setSettings) and reloads.
    QMap<QString, QString> settings() const;
    QString launchServerPubKey() const;
    QString accountServerPubKey() const;
    QUrl url(const QString &path) const;

    // Sends a POST with the request's headers and waits for the answer.
    Reply post(const QNetworkRequest &request, const QByteArray &body);
    // The next request to path is answered as the script says (POST /_script).
    bool script(const QJsonObject &script);
    // What the double recorded for path.
    QJsonArray received(const QString &path);

private:
    Reply send(const QNetworkRequest &request, const QByteArray &body, bool post);

    ServicesDouble m_double;
    QNetworkAccessManager *m_network = nullptr;
};
