// CommonSDKTools: the twelve supported languages and the lag warning.
#include "commontool/CommonSDKTools.h"

#include <QDebug>

// The codes here are what isLanguageSupported accepts, so a code that systemLanguage maps to must
// also be in this list, or resolveLanguage replaces it with en_US.
QList<LanguageOption> CommonSDKTools::supportedLanguages()
{
    return {
        {QStringLiteral("zh_CN"), QStringLiteral("Simplified Chinese")},
        {QStringLiteral("zh_TW"), QStringLiteral("Traditional Chinese")},
        {QStringLiteral("en_US"), QStringLiteral("English (United States)")},
        {QStringLiteral("ja_JP"), QStringLiteral("Japanese")},
        {QStringLiteral("ko_KR"), QStringLiteral("Korean")},
        {QStringLiteral("fr_FR"), QStringLiteral("French")},
        {QStringLiteral("de_DE"), QStringLiteral("German")},
        {QStringLiteral("ru_RU"), QStringLiteral("Russian")},
        {QStringLiteral("th_TH"), QStringLiteral("Thai")},
        {QStringLiteral("es_LA"), QStringLiteral("Spanish")},
        {QStringLiteral("pt_BR"), QStringLiteral("Portuguese")},
        {QStringLiteral("id_ID"), QStringLiteral("Indonesian")},
    };
}

// The match is exact, with case and separator: "en_US" passes, while "en_us", "en-US" and an empty
// code do not.
bool CommonSDKTools::isLanguageSupported(const QString &code)
{
    const QList<LanguageOption> languages = supportedLanguages();
    for (const LanguageOption &language : languages) {
        if (language.code == code)
            return true;
    }
    return false;
}

namespace {

// Simplified script or a region that writes it: "zh_cn", "zh_sg", "zh_hans", "zh_hans_…".
bool isSimplifiedChinese(const QString &lowered)
{
    return lowered == QLatin1String("zh_cn") || lowered == QLatin1String("zh_sg")
           || lowered == QLatin1String("zh_hans") || lowered.startsWith(QLatin1String("zh_hans_"));
}

} // namespace

// Maps a system locale name to one of the codes by its language part, so the region matters only
// for Chinese: "pt_PT" becomes "pt_br"-style lower case, is cut to "pt" and gives "pt_BR".
QString CommonSDKTools::systemLanguage(const QString &localeName)
{
    // Lower case and underscores first, so that "zh-Hans-CN" becomes "zh_hans_cn" and matches the
    // lower-case comparisons and keys below.
    const QString lowered = localeName.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString language = lowered.section(QLatin1Char('_'), 0, 0);
    // Chinese is settled before the table, because its script depends on what follows the
    // language: "zh_SG" gives zh_CN, while "zh_HK" and a bare "zh" give zh_TW.
    if (language == QLatin1String("zh"))
        return isSimplifiedChinese(lowered) ? QStringLiteral("zh_CN") : QStringLiteral("zh_TW");
    static const QHash<QString, QString> byLanguage = {
        {QStringLiteral("ja"), QStringLiteral("ja_JP")}, {QStringLiteral("ko"), QStringLiteral("ko_KR")},
        {QStringLiteral("ru"), QStringLiteral("ru_RU")}, {QStringLiteral("de"), QStringLiteral("de_DE")},
        {QStringLiteral("fr"), QStringLiteral("fr_FR")}, {QStringLiteral("es"), QStringLiteral("es_LA")},
        {QStringLiteral("th"), QStringLiteral("th_TH")}, {QStringLiteral("pt"), QStringLiteral("pt_BR")},
        {QStringLiteral("id"), QStringLiteral("id_ID")},
    };
    // English, an empty name and a language without an entry all end here as en_US.
    return byLanguage.value(language, QStringLiteral("en_US"));
}

// A supported preferred code wins unchanged; otherwise the locale decides. With "xx" preferred and
// "de_AT" as the locale, the result is "de_DE".
QString CommonSDKTools::resolveLanguage(const QString &preferredCode, const QString &localeName)
{
    if (isLanguageSupported(preferredCode))
        return preferredCode;
    const QString fromLocale = systemLanguage(localeName);
    // Checked again so that a mapping to a code missing from supportedLanguages() cannot leave
    // this method.
    return isLanguageSupported(fromLocale) ? fromLocale : QStringLiteral("en_US");
}

// Logs only when the elapsed time has reached the threshold: 500 ms against 500 warns, 499 does
// not.
void CommonSDKTools::warnLag(LagScene scene, qint64 elapsedMs, qint64 thresholdMs, const QString &tag)
{
    static const char *const words[] = {"gamestatusbtnclick", "opensettingexplorer",
                                        "opengamesettingexplorer", "repairbtnclick"};
    // The scene's number is the index into words, so the order of the words must follow the values
    // of LagScene; a value outside 0 to 3 is dropped before the array is read.
    const int index = int(scene);
    if (elapsedMs < thresholdMs || index < 0 || index > 3)
        return;
    // The %lld in the format needs exactly long long, whatever type qint64 is.
    const long long elapsed = elapsedMs;
    const long long threshold = thresholdMs;
    if (tag.isEmpty())
        qWarning("[lag][%s] cost too much time, elapsed=%lldms threshold=%lldms", words[index], elapsed, threshold);
    else
        qWarning("[lag][%s][%s] cost too much time, elapsed=%lldms threshold=%lldms", words[index],
                 tag.toUtf8().constData(), elapsed, threshold);
}
