/*
 * Checks the language list, the choice of a language code from a preference and a system locale,
 * and the warning for slow actions. The language functions are called with plain strings, so the
 * results do not depend on the machine's own locale. Resolving joins the other two rules: a
 * preferred code counts only if it is supported exactly, otherwise the locale is mapped, with
 * en_US as the last resort. Tests share no state and can run in any order.
 */
#include "commontool/CommonSDKTools.h"

#include <QtTest>

class TestLanguages : public QObject
{
    Q_OBJECT

private slots:
    void listOrder();
    void isSupported_data();
    void isSupported();
    void systemLanguage_data();
    void systemLanguage();
    void resolve_data();
    void resolve();
    void lagWarning_data();
    void lagWarning();
};

void TestLanguages::listOrder()
{
    const QList<LanguageOption> languages = CommonSDKTools::supportedLanguages();
    QStringList codes;
    for (const LanguageOption &language : languages)
        codes << language.code;
    // The whole list is compared, so adding, removing or moving a language fails here. It also
    // guards the fixed indexes below: a shorter list returns before at(9) is reached.
    QCOMPARE(codes, (QStringList{"zh_CN", "zh_TW", "en_US", "ja_JP", "ko_KR", "fr_FR", "de_DE", "ru_RU",
                                 "th_TH", "es_LA", "pt_BR", "id_ID"}));
    QCOMPARE(languages.at(2).name, QStringLiteral("English (United States)"));
    QCOMPARE(languages.at(9).name, QStringLiteral("Spanish"));
}

// Codes match only as a whole and letter for letter: another case, a dash for the underscore or
// another region of a supported language is refused.
void TestLanguages::isSupported_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("supported");
    QTest::newRow("en_US") << "en_US" << true;
    QTest::newRow("es_LA") << "es_LA" << true;
    QTest::newRow("lower case") << "en_us" << false;
    QTest::newRow("dash") << "en-US" << false;
    QTest::newRow("es_ES") << "es_ES" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLanguages::isSupported()
{
    QFETCH(QString, code);
    QFETCH(bool, supported);
    QCOMPARE(CommonSDKTools::isLanguageSupported(code), supported);
}

// Unlike isSupported, this mapping is lenient: dash and underscore both work, and for languages
// other than Chinese the region is ignored, so de_AT gives de_DE.
void TestLanguages::systemLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
    // Chinese is the one language with two targets. CN, SG or the script Hans lead to zh_CN; TW,
    // HK, Hant and a bare zh lead to zh_TW.
    QTest::newRow("zh-Hans-CN") << "zh-Hans-CN" << "zh_CN";
    QTest::newRow("zh_Hans") << "zh_Hans" << "zh_CN";
    QTest::newRow("zh_SG") << "zh_SG" << "zh_CN";
    QTest::newRow("zh_TW") << "zh_TW" << "zh_TW";
    QTest::newRow("zh_HK") << "zh_HK" << "zh_TW";
    QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "zh_TW";
    QTest::newRow("zh alone") << "zh" << "zh_TW";
    QTest::newRow("ja") << "ja_JP" << "ja_JP";
    QTest::newRow("ko") << "ko-KR" << "ko_KR";
    QTest::newRow("ru") << "ru_UA" << "ru_RU";
    QTest::newRow("de_AT") << "de_AT" << "de_DE";
    QTest::newRow("fr_CA") << "fr_CA" << "fr_FR";
    QTest::newRow("es_ES") << "es_ES" << "es_LA";
    QTest::newRow("th") << "th" << "th_TH";
    QTest::newRow("pt_PT") << "pt_PT" << "pt_BR";
    QTest::newRow("id") << "id_ID" << "id_ID";
    QTest::newRow("nl") << "nl_NL" << "en_US";
    QTest::newRow("empty") << "" << "en_US";
    // A locale that names no supported language, be it nl_NL, C or an empty string, ends at en_US.
    QTest::newRow("C") << "C" << "en_US";
}

void TestLanguages::systemLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(CommonSDKTools::systemLanguage(locale), code);
}

void TestLanguages::resolve_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    QTest::newRow("preferred wins") << "ja_JP" << "de_DE" << "ja_JP";
    QTest::newRow("empty preferred") << "" << "zh_CN" << "zh_CN";
    QTest::newRow("unsupported, simplified locale") << "xx" << "zh-Hans-CN" << "zh_CN";
    QTest::newRow("unsupported, pt_PT") << "xx" << "pt_PT" << "pt_BR";
    QTest::newRow("unsupported, nl_NL") << "xx" << "nl_NL" << "en_US";
    // The preference is compared exactly and not repaired: ja_jp is unsupported, so the locale
    // decides and gives ko_KR, not ja_JP.
    QTest::newRow("lower-case preferred") << "ja_jp" << "ko_KR" << "ko_KR";
}

void TestLanguages::resolve()
{
    QFETCH(QString, preferred);
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(CommonSDKTools::resolveLanguage(preferred, locale), code);
}

// The threshold is 200 ms in all rows and is inclusive: 200 warns, 199 does not. A tag adds a
// third bracket to the text; without one no empty bracket appears.
void TestLanguages::lagWarning_data()
{
    QTest::addColumn<int>("scene");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("message"); // empty: nothing logged
    QTest::newRow("at threshold") << 1 << qint64(200) << "" << "[lag][opensettingexplorer] cost too much time, elapsed=200ms threshold=200ms";
    QTest::newRow("below") << 1 << qint64(199) << "" << "";
    // A scene number without a name logs nothing, even at 900 ms.
    QTest::newRow("unknown scene") << 7 << qint64(900) << "" << "";
    QTest::newRow("with tag") << 3 << qint64(250) << "repair" << "[lag][repairbtnclick][repair] cost too much time, elapsed=250ms threshold=200ms";
    QTest::newRow("first scene") << 0 << qint64(201) << "" << "[lag][gamestatusbtnclick] cost too much time, elapsed=201ms threshold=200ms";
    QTest::newRow("game settings") << 2 << qint64(5000) << "" << "[lag][opengamesettingexplorer] cost too much time, elapsed=5000ms threshold=200ms";
}

void TestLanguages::lagWarning()
{
    QFETCH(int, scene);
    QFETCH(qint64, elapsed);
    QFETCH(QString, tag);
    QFETCH(QString, message);
    // Both branches are set up before the call. Silence is checked by failing on any warning with
    // text, a message by announcing its exact wording, which fails the test if it never comes.
    if (message.isEmpty())
        QTest::failOnWarning(QRegularExpression("."));
    else
        QTest::ignoreMessage(QtWarningMsg, message.toUtf8().constData());
    // Rows hold the scene as an int so that the unknown number 7 can be passed through the cast
    // too.
    CommonSDKTools::warnLag(CommonSDKTools::LagScene(scene), elapsed, 200, tag);
}

QTEST_GUILESS_MAIN(TestLanguages)
#include "tst_languages.moc"
