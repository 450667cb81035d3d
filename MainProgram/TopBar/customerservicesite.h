#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The maker's customer-service site: its host (with a port where needed) and the signing
// constant it shares with the launcher, both settings that are empty until configured. The
// constant signs the pages' parameters and never goes into a log line or an event.
struct CustomerServiceSite
{
    QString host;
    QString signKey;

    // The settings "customerServiceHost" and "customerServiceSignKey", trimmed.
    static CustomerServiceSite fromSettings();
    bool isConfigured() const { return !host.isEmpty() && !signKey.isEmpty(); }
    // "https://<host>/fans/<page>".
    QString pageAddress(const QString &page) const;
};

// The MD5 (lower-case hex) of the parameters' values joined in key order, then the constant.
QString customerServiceSignature(const QMap<QString, QString> &params, const QString &signKey);

// "?k1=v1&k2=v2&…&sig=<signature>" in key order. The signature covers the raw values; in the
// query the characters that would change its shape ("&", "=", "#", "+", "%") are
// percent-encoded, so a site that decodes its query reads the values as signed.
QString signedCustomerServiceQuery(const QMap<QString, QString> &params, const QString &signKey);

// application/x-www-form-urlencoded bytes of the UTF-8 text: letters, digits and "*-._"
// stay, a blank becomes "+", every other byte "%XX" in upper-case hex.
QByteArray formUrlEncode(const QString &text);

// A value of the game's shared key "Software\NXSDK\SHARE\GAME\CONFIG" (current user), which
// holds Base64 text that may be broken by white space: the decoded UTF-8 text, or empty when
// the value is absent. The launcher never writes that key.
QString readGameConfigValue(const QString &name);
