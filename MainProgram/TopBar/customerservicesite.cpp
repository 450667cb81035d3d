/*
 * Turns the site's settings and a set of parameters into addresses, signatures and encoded text,
 * and decodes the game's shared values. Signature and query walk the same sorted map, so the order
 * of the signed values does not depend on how a caller filled it. Queries and form bodies have
 * separate encoders, which are not interchangeable: one leaves blanks and non-ASCII text alone,
 * the other encodes byte by byte.
 */
#include "TopBar/customerservicesite.h"

#include "launcher_core_settings.h"
#include "platform/RegistryKey.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

const QString kGameConfigKey = QStringLiteral("Software\\NXSDK\\SHARE\\GAME\\CONFIG");

// Trimming makes a setting of nothing but blanks count as not configured.
QString setting(const std::string &value)
{
    return QString::fromStdString(value).trimmed();
}

// Only what would cut the query apart or be read as an escape is encoded.
QString queryValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("%26"); break;
        case '=': out += QLatin1String("%3D"); break;
        case '#': out += QLatin1String("%23"); break;
        case '+': out += QLatin1String("%2B"); break;
        // Escaping the percent sign itself keeps escapes in the raw value intact: "a%26" goes out
        // as "a%2526" and decodes to "a%26" again.
        case '%': out += QLatin1String("%25"); break;
        default: out += c;
        }
    }
    return out;
}

bool keptInForm(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*'
           || c == '-' || c == '.' || c == '_';
}

} // namespace

CustomerServiceSite CustomerServiceSite::fromSettings()
{
    return {setting(launcher_core::settings::customerServiceHost()),
            setting(launcher_core::settings::customerServiceSignKey())};
}

QString CustomerServiceSite::pageAddress(const QString &page) const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the host would not be
    // replaced.
    return QStringLiteral("https://%1/fans/%2").arg(host, page);
}

QString customerServiceSignature(const QMap<QString, QString> &params, const QString &signKey)
{
    // Neither keys nor separators are hashed: a=1 and b=2 with the constant "k" give the MD5 of
    // "12k".
    QString text;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        text += it.value();
    text += signKey;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString signedCustomerServiceQuery(const QMap<QString, QString> &params, const QString &signKey)
{
    QString query = QStringLiteral("?");
    // Each pair ends in "&", so the signature can follow directly; an empty map gives "?sig=…".
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        query += QStringLiteral("%1=%2&").arg(it.key(), queryValue(it.value()));
    return query + QStringLiteral("sig=") + customerServiceSignature(params, signKey);
}

QByteArray formUrlEncode(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        if (keptInForm(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // A plain char may be negative for bytes from 0x80 on, which would index outside kHex.
            // "é" is the bytes C3 A9 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

QString readGameConfigValue(const QString &name)
{
    const RegistryKey key(RegistryHive::CurrentUser, kGameConfigKey);
    if (!key.contains(name))
        return QString();
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    QString stored = key.value(name).toString();
    stored.remove(blanks);
    return QString::fromUtf8(QByteArray::fromBase64(stored.toUtf8()));
}
