#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

class RegistryKey;

// The signed query of the customer-service pages. The parameters are held by key, so they are
// always taken in ascending key order; the signature is the MD5 of their values in that order
// followed by the signing constant.
class CustomerServiceQuery
{
public:
    using Parameters = QMap<QString, QString>;

    // What the FAQ page is told about the launcher, the machine and the game account.
    struct Facts
    {
        QString appId;
        QString lang;
        QString channelName; // the signed-in account's channel; empty leaves "lt" out
        QString mac;
        QString model;
        QString network;
        QString osVersion;
        QString roleId;
        QString userId;
        qint64 timestamp = 0; // seconds since the epoch
        QString udid;
        QString uuid;
        QString version;
    };

    // This process's facts now: the build, the settings, the login, the machine and the game's
    // ids under "HKEY_CURRENT_USER\Software\NXSDK\SHARE\GAME\CONFIG".
    static Facts currentFacts();
    // The FAQ page's parameters, without the signature.
    static Parameters faqParameters(const Facts &facts);

    // The lower-case hex MD5 of the raw values in key order and the constant.
    static QString signature(const Parameters &parameters, const QString &signKey);
    // "?k=v&…&sig=<signature>". Values keep their text, except the characters that would change
    // the query's shape ("&", "=", "#", "+", "%"), which are percent-encoded.
    static QString query(const Parameters &parameters, const QString &signKey);
    // "https://<host>/fans/faq.php" and the query.
    static QString faqAddress(const QString &host, const Parameters &parameters, const QString &signKey);

    // A game id of the registry key: its Base64 text without white space, decoded as UTF-8;
    // "0" when the value does not exist.
    static QString registryId(const RegistryKey &key, const QString &name);
};
