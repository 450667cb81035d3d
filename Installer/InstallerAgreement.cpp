/*
 * Turns a language into the addresses of the two legal pages and puts them into the translated
 * agreement sentence. Both addresses come from one helper, so they share the base address, the
 * page code and the empty result when no base is set.
 */
#include "InstallerAgreement.h"

#include "installer_core_settings.h"
#include "translation/TranslationManager.h"

#include <QDebug>

namespace {

QString pageCode(const QString &language)
{
    if (language == QLatin1String("zh_TW"))
        return QStringLiteral("tc");
    if (language == QLatin1String("ja_JP"))
        return QStringLiteral("ja");
    if (language == QLatin1String("ko_KR"))
        return QStringLiteral("kr");
    return QStringLiteral("en");
}

QString legalPageUrl(const QString &language, const QString &page)
{
    QString base = QString::fromStdString(installer_core::settings::legalPagesBaseUrl());
    if (base.isEmpty()) {
        // Logged once per run, since each agreement text asks for two addresses.
        static bool logged = false;
        if (!logged) {
            logged = true;
            qInfo() << "[Installer] legalPagesBaseUrl is not configured; the legal pages have no address";
        }
        return {};
    }
    // Strips every trailing slash, so a base ending in "//" still yields a single one before
    // "static".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/static/") + pageCode(language) + QLatin1Char('/') + page;
}

} // namespace

QString termsOfServiceUrl(const QString &language)
{
    return legalPageUrl(language, QStringLiteral("terms-of-service.html"));
}

QString privacyPolicyUrl(const QString &language)
{
    return legalPageUrl(language, QStringLiteral("privacy-policy.html"));
}

QString agreementText(const QString &language)
{
    // The two-argument arg fills both places in one pass, so a percent sequence inside the first
    // address is not taken for a place marker.
    return TranslationManager::instance()
        ->translate(QStringLiteral("AgreeTips"), QStringLiteral("Global"), language)
        .arg(termsOfServiceUrl(language), privacyPolicyUrl(language));
}
