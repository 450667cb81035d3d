/*
 * Builds the cipher from one text, split at its first comma into two constructor arguments, the
 * second empty without a comma, and decrypts text with it.
 */
#include "NetWork/OpenApiAes.h"

AesManager openApiAes()
{
    const std::string &pair = AesManager::OPENAPI;
    const std::size_t comma = pair.find(',');
    return AesManager(pair.substr(0, comma), comma == std::string::npos ? std::string() : pair.substr(comma + 1));
}

QByteArray decryptOpenApiText(const QString &base64Text)
{
    const std::vector<unsigned char> plain = openApiAes().decrypt(base64Text.toStdString());
    return QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
}
