#pragma once

#include "PeerProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The services' side of the request scheme, played by tests/peers/tov_crypto.py running as a
// long-lived peer with a key pair of its own: one JSON request per line, one answer per line.
class TovDouble
{
public:
    bool start();
    QString errorText() const { return m_error; }
    QString publicKey() const { return m_publicKey; }

    QJsonObject call(const QJsonObject &request);
    QJsonArray callAll(const QJsonArray &requests);

    // The plaintext of a client request envelope; a null array and the reason on refusal.
    QByteArray open(const QString &keyId, const QByteArray &envelope, QString *error = nullptr);
    // A reply envelope (Base64) sealed under the session of keyId.
    QString seal(const QString &keyId, const QByteArray &plaintext);
    QString sign(const QByteArray &key, const QString &service, const QString &first, const QString &second,
                 const QByteArray &body);
    bool verify(const QByteArray &key, const QString &service, const QString &first, const QString &second,
                const QByteArray &body, const QString &signature);
    QString conceal(const QString &text, const QString &keyPair);

    static QJsonObject openRequest(const QString &keyId, const QByteArray &envelope);

private:
    PeerProcess m_peer;
    QString m_publicKey;
    QString m_error;
};
