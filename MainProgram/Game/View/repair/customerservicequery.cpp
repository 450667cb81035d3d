/*
 * Collects what the support FAQ page is told about this launcher and turns it into a signed web
 * address. The data moves one way: currentFacts() gathers it, faqParameters() spreads it over a
 * map sorted by key, and faqAddress() puts host and path in front of the text from query(). That
 * text and its signature are made from the same map, so they describe the same values. Nothing is
 * stored between calls, but currentFacts() takes a new time and a new uuid on each call, so one
 * set of facts should serve one address.
 */
#include "Game/View/repair/customerservicequery.h"

#include "LauncherConstants.h"
#include "LoginStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"

#include "commontool/CommonSDKTools.h"
#include "platform/RegistryKey.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kGameConfigKey = QStringLiteral("Software\\NXSDK\\SHARE\\GAME\\CONFIG");

// Escapes character by character: "&" is 0x26 and becomes "%26", "+" is 0x2b and becomes "%2B"
// after toUpper(). Because "%" is escaped too, a value that already reads "50%26" goes out as
// "50%2526" and decodes to its own text, not to "50&".
QString shapeSafe(const QString &value)
{
    QString encoded;
    encoded.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
        case '=':
        case '#':
        case '+':
        case '%':
            encoded += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0')).toUpper();
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

} // namespace

CustomerServiceQuery::Facts CustomerServiceQuery::currentFacts()
{
    const RegistryKey gameConfig(RegistryHive::CurrentUser, kGameConfigKey);
    Facts facts;
    facts.appId = NxSDKTools::customerServiceAppId();
    facts.lang = NxSDKSetting::instance()->language();
    facts.channelName = LoginStateSource::current()->loginData().channelName;
    facts.mac = CommonSDKTools::getMacAddress();
    facts.model = NxSDKTools::queryPcSystemTypeText();
    facts.network = CommonSDKTools::GetNetworkPriority();
    facts.osVersion = CommonSDKTools::osVersion();
    facts.roleId = registryId(gameConfig, QStringLiteral("GameRoleId_VG"));
    facts.userId = registryId(gameConfig, QStringLiteral("GameUserID_VG"));
    facts.timestamp = QDateTime::currentSecsSinceEpoch();
    facts.udid = CommonSDKTools::udid();
    facts.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    facts.version = launcher::applicationVersion();
    return facts;
}

CustomerServiceQuery::Parameters CustomerServiceQuery::faqParameters(const Facts &facts)
{
    Parameters parameters;
    parameters.insert(QStringLiteral("app"), facts.appId);
    parameters.insert(QStringLiteral("gold"), QString());
    parameters.insert(QStringLiteral("lang"), facts.lang);
    parameters.insert(QStringLiteral("level"), QString());
    // Only "lt" disappears when it has no value. The other empty entries stay in the query, as in
    // "gold=", and add nothing to the signed text.
    if (!facts.channelName.isEmpty())
        parameters.insert(QStringLiteral("lt"), facts.channelName);
    parameters.insert(QStringLiteral("mac"), facts.mac);
    parameters.insert(QStringLiteral("model"), facts.model);
    parameters.insert(QStringLiteral("name"), QString());
    parameters.insert(QStringLiteral("network"), facts.network);
    // The service classifies on this text.
    parameters.insert(QStringLiteral("os"), QStringLiteral("windows"));
    parameters.insert(QStringLiteral("osver"), facts.osVersion);
    parameters.insert(QStringLiteral("pf"), QStringLiteral("official"));
    parameters.insert(QStringLiteral("pt"), QString());
    parameters.insert(QStringLiteral("roleavatar"), QString());
    parameters.insert(QStringLiteral("roleid"), facts.roleId);
    parameters.insert(QStringLiteral("rolesid"), QString());
    parameters.insert(QStringLiteral("src"), QStringLiteral("client"));
    parameters.insert(QStringLiteral("ts"), QString::number(facts.timestamp));
    parameters.insert(QStringLiteral("udid"), facts.udid);
    parameters.insert(QStringLiteral("uid"), facts.userId);
    parameters.insert(QStringLiteral("uuid"), facts.uuid);
    parameters.insert(QStringLiteral("uver"), facts.version);
    parameters.insert(QStringLiteral("veld"), QString());
    parameters.insert(QStringLiteral("ver"), facts.version);
    parameters.insert(QStringLiteral("vip"), QString());
    return parameters;
}

QString CustomerServiceQuery::signature(const Parameters &parameters, const QString &signKey)
{
    // Keys and separators are not part of the hashed text: a=1, an empty b, c=x&y and the constant
    // K give "1x&yK".
    QString text;
    for (const QString &value : parameters)
        text += value;
    text += signKey;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString CustomerServiceQuery::query(const Parameters &parameters, const QString &signKey)
{
    QString text = QStringLiteral("?");
    // The two-argument arg() fills both markers in one pass, so an escape such as "%26" inside a
    // value is not mistaken for a marker. Each pair ends in "&", which leaves the text ready for
    // "sig".
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        text += QStringLiteral("%1=%2&").arg(it.key(), shapeSafe(it.value()));
    // The signature takes the raw map, not the escaped text built above, so a change to the
    // escaping leaves it as it was.
    text += QStringLiteral("%1=%2").arg(QStringLiteral("sig"), signature(parameters, signKey));
    return text;
}

QString CustomerServiceQuery::faqAddress(const QString &host, const Parameters &parameters, const QString &signKey)
{
    return QStringLiteral("https://%1/fans/faq.php").arg(host) + query(parameters, signKey);
}

QString CustomerServiceQuery::registryId(const RegistryKey &key, const QString &name)
{
    // Only a missing value gives "0"; one that exists but is empty comes back as an empty string.
    if (!key.contains(name))
        return QStringLiteral("0");
    QString text = key.value(name).toString();
    // For example "MTI z" becomes "MTIz", which decodes to "123".
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}
