#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

// The outcome of one request as every reply callback of the network manager receives it.
struct NetworkResponse
{
    QByteArray body;
    // QNetworkReply::NetworkError as a plain number: 0 on success, 5 after an abort, 299 after
    // an expected-MD5 mismatch, 99 when no reply could be created.
    int qtError = 0;
    QString errorString;
    // The HTTP status of the reply; 0 when it carries none (for example a refused connection).
    int httpStatus = 0;
    // 7 when the body failed the expected-MD5 check, else 0.
    int businessError = 0;
    // The reply's raw headers under lower-case names; a later pair replaces an earlier one.
    QHash<QByteArray, QByteArray> headers;
};

using NetworkCallback = std::function<void(const NetworkResponse &)>;
