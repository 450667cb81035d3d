#pragma once

#include <QString>

// The agreement the player ticks: the addresses of the legal pages per language and the
// sentence that links them.

// "<legalPagesBaseUrl>/static/<code>/terms-of-service.html" with the page code of the language
// ("tc" for zh_TW, "ja" for ja_JP, "kr" for ko_KR, else "en"); empty while no host is set.
QString termsOfServiceUrl(const QString &language);
// The same with "privacy-policy.html".
QString privacyPolicyUrl(const QString &language);
// "AgreeTips" in that language with the two addresses in place of %1 and %2.
QString agreementText(const QString &language);
