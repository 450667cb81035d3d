/*
 * Drives the peer process that plays the service. start launches it and reads its public key;
 * after that the operations build a JSON object, send it through call and pick one field from the
 * answer. Binary values travel as Base64. The exchange is blocking and strictly one request, one
 * answer.
 */
#include "TovDouble.h"

#include <QJsonDocument>

bool TovDouble::start()
{
    if (!m_peer.start(QStringLiteral("tov_crypto.py"), {QStringLiteral("--serve")})) {
        m_error = m_peer.errorText();
        return false;
    }
    m_publicKey = m_peer.readyInfo().value(QStringLiteral("publicKey")).toString();
    return !m_publicKey.isEmpty();
}

QJsonObject TovDouble::call(const QJsonObject &request)
{
    // Compact JSON holds no raw line feed, so the one appended here ends the request.
    QProcess &process = m_peer.process();
    process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // An answer may arrive in pieces, so the loop waits for a whole line. The 30 seconds apply to
    // each wait, not to the sum.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return {{QStringLiteral("error"), QStringLiteral("no answer from the double")}};
    }
    return QJsonDocument::fromJson(process.readLine()).object();
}

// Packs many operations into one request line, which saves a round trip for each; openRequest
// builds entries for it.
QJsonArray TovDouble::callAll(const QJsonArray &requests)
{
    return call({{QStringLiteral("ops"), requests}}).value(QStringLiteral("results")).toArray();
}

QJsonObject TovDouble::openRequest(const QString &keyId, const QByteArray &envelope)
{
    return {{"op", "open"}, {"keyId", keyId}, {"envelope", QString::fromLatin1(envelope.toBase64())}};
}

QByteArray TovDouble::open(const QString &keyId, const QByteArray &envelope, QString *error)
{
    const QJsonObject answer = call(openRequest(keyId, envelope));
    if (error)
        *error = answer.value("error").toString();
    if (!answer.contains("plaintext"))
        return {};
    const QByteArray plain = QByteArray::fromBase64(answer.value("plaintext").toString().toLatin1());
    // Decoding an empty text can give a null array, which would look like a refusal, so it is
    // replaced by an empty one that is not null.
    return plain.isNull() ? QByteArray("") : plain;
}

QString TovDouble::seal(const QString &keyId, const QByteArray &plaintext)
{
    return call({{"op", "seal"}, {"keyId", keyId}, {"plaintext", QString::fromLatin1(plaintext.toBase64())}})
        .value("envelope")
        .toString();
}

QString TovDouble::sign(const QByteArray &key, const QString &service, const QString &first, const QString &second,
                        const QByteArray &body)
{
    return call({{"op", "sign"}, {"key", QString::fromLatin1(key.toBase64())}, {"service", service},
                 {"first", first}, {"second", second}, {"body", QString::fromLatin1(body.toBase64())}})
        .value("signature")
        .toString();
}

// A missing "valid" field reads as false, so an error answer counts as not verified.
bool TovDouble::verify(const QByteArray &key, const QString &service, const QString &first, const QString &second,
                       const QByteArray &body, const QString &signature)
{
    return call({{"op", "verify"}, {"key", QString::fromLatin1(key.toBase64())}, {"service", service},
                 {"first", first}, {"second", second}, {"body", QString::fromLatin1(body.toBase64())},
                 {"signature", signature}})
        .value("valid")
        .toBool();
}

QString TovDouble::conceal(const QString &text, const QString &keyPair)
{
    return call({{"op", "conceal"}, {"text", text}, {"keyPair", keyPair}}).value("concealed").toString();
}
