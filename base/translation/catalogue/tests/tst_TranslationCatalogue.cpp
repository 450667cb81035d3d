// Checks the built-in translation catalogue as the program sees it: read from the resource that
// groundkit carries, against the key list and the fixed texts kept beside this test.
#include "commontool/CommonSDKTools.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The leading colon makes QFile read from the Qt resources linked into the process, so these
// checks need no catalogue file on disk.
const QString kResource = QStringLiteral(":/translator/translations.xml");

// The order in which the language elements must stand inside each translation. It is the
// catalogue's own order, not that of the Language values, where en_US is 0 and zh_CN is 1, so do
// not index this list with a Language.
const QStringList kLanguageOrder = {
    QStringLiteral("zh_CN"), QStringLiteral("zh_TW"), QStringLiteral("en_US"), QStringLiteral("ja_JP"),
    QStringLiteral("ko_KR"), QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("es_LA"),
    QStringLiteral("ru_RU"), QStringLiteral("th_TH"), QStringLiteral("pt_BR"), QStringLiteral("id_ID"),
};

struct Entry
{
    QString key;
    QStringList codes; // element names in document order
    // A repeated language element replaces the earlier text here, but its code stands twice in
    // codes, so comparing codes with kLanguageOrder still shows the repetition.
    QHash<QString, QString> texts;
};

// What one pass over the XML yields. Entries of all contexts lie in one flat list without their
// context name, which is enough because the catalogue is required to have the single context
// "Global". A non-empty error means reading stopped early and entries may hold just the part
// before that point.
struct Catalogue
{
    QString rootName;
    QString rootVersion;
    QStringList contexts;
    QList<Entry> entries;
    QString error;

    // Compares whole keys, case and spaces included, and returns the first match in document
    // order, or nullptr. The pointer leads into entries, so it holds as long as that list is not
    // changed.
    const Entry *find(const QString &key) const
    {
        for (const Entry &entry : entries) {
            if (entry.key == key)
                return &entry;
        }
        return nullptr;
    }
};

// A strict reader of the catalogue's shape: anything but root > context > translation > language
// text is reported, so a stray element cannot hide behind a lenient lookup.
bool readEntry(QXmlStreamReader &xml, Entry &entry)
{
    // A missing key attribute gives an empty key here and no error; the comparison with the
    // expected key list is what brings it to light.
    entry.key = xml.attributes().value(QStringLiteral("key")).toString();
    while (xml.readNextStartElement()) {
        const QString code = xml.name().toString();
        entry.codes.append(code);
        // An element inside a text, such as a bare <b> in <en_US>, raises a reader error instead
        // of being flattened into the text. Markup in a text therefore has to be escaped in the
        // XML.
        entry.texts.insert(code, xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        if (xml.hasError())
            return false;
    }
    // The loop ends both at the closing translation tag and on malformed XML, and this check tells
    // the two apart.
    return !xml.hasError();
}

// Walks the document once and reports through the error field. An element out of place returns at
// once with its name; errors of the XML itself are collected at the end.
Catalogue readCatalogue(const QByteArray &data)
{
    Catalogue catalogue;
    QXmlStreamReader xml(data);
    // Empty input, which is what resourceBytes() gives for a missing resource, ends here as "no
    // root element".
    if (!xml.readNextStartElement()) {
        catalogue.error = QStringLiteral("no root element");
        return catalogue;
    }
    catalogue.rootName = xml.name().toString();
    catalogue.rootVersion = xml.attributes().value(QStringLiteral("version")).toString();
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("context")) {
            catalogue.error = QStringLiteral("unexpected element ") + xml.name().toString();
            return catalogue;
        }
        catalogue.contexts.append(xml.attributes().value(QStringLiteral("name")).toString());
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("translation")) {
                catalogue.error = QStringLiteral("unexpected element ") + xml.name().toString();
                return catalogue;
            }
            Entry entry;
            // Leaving the inner loop is enough: once the reader has an error it finds no further
            // start element, so the outer loop ends too and the error text is stored below. The
            // broken entry is not appended.
            if (!readEntry(xml, entry))
                break;
            catalogue.entries.append(entry);
        }
    }
    if (xml.hasError())
        catalogue.error = xml.errorString();
    return catalogue;
}

// A resource that cannot be opened and an empty one both give an empty array;
// resourceIsCompiledIn() reports the two together.
QByteArray resourceBytes()
{
    QFile file(kResource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList expectedKeys()
{
    // The path comes from the build as a macro. Text mode turns "\r\n" into "\n", so a key list
    // checked out with Windows line ends gives the same keys. An unreadable file gives an empty
    // list, which the count in keysInOrder() catches.
    QFile file(QStringLiteral(CATALOGUE_EXPECTED_KEYS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList keys = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final newline leaves an empty last item: "a\nb\n" splits into "a", "b" and "". Blank lines
    // at the end are dropped, while one in the middle stays and counts as a key.
    while (!keys.isEmpty() && keys.constLast().isEmpty())
        keys.removeLast();
    return keys;
}

// "%1", "%2", "%3", a placeholder followed by a literal percent sign, and any other percent
// sign, as a sorted list: a translation must carry exactly the English text's list.
QStringList placeholders(const QString &text)
{
    // The longer form is tried first, so "%1%" is one item, while "%1 %" gives two, "%1" and "%".
    // A translation that puts a space before the percent sign thus differs from an English text
    // without one.
    static const QRegularExpression pattern(QStringLiteral("%[1-9]%?|%"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    // Sorting lets a translation change the word order: "%2 of %1" and "%1 of %2" give the same
    // list. Repetitions are kept, so using "%1" twice does not equal using it once.
    found.sort();
    return found;
}

// The texts that are empty on purpose: key to the languages whose text is empty.
QHash<QString, QStringList> intendedEmpty()
{
    // Just zh_CN is taken out, so zh_TW is among the eleven languages that must be empty for these
    // keys.
    QStringList allButChinese = kLanguageOrder;
    allButChinese.removeOne(QStringLiteral("zh_CN"));
    return {
        {QStringLiteral("AgreeTips_Children"), allButChinese},
        {QStringLiteral("New version is available, please visit the TapTap Store to update"), allButChinese},
        {QStringLiteral("Please launch the game from the TapTap platform"), allButChinese},
        {QStringLiteral("Please confirm beforehand."),
         {QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("es_LA"), QStringLiteral("ru_RU"),
          QStringLiteral("th_TH"), QStringLiteral("pt_BR"), QStringLiteral("id_ID")}},
        {QStringLiteral("nx_dialog_del_msg"), {QStringLiteral("pt_BR"), QStringLiteral("id_ID")}},
        {QStringLiteral("and"), {QStringLiteral("ko_KR")}},
    };
}

} // namespace

// Qt Test runs initTestCase() first and the other slots in the order of declaration. They share
// the catalogue read there and do not change it. Tests that loop over the entries first check that
// there are some, since a loop over an empty list would pass without having compared anything.
class TranslationCatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resourceIsCompiledIn();
    void keysInOrder();
    void languageElementsInOrder();
    void givenEnglishTexts_data();
    void givenEnglishTexts();
    void languageNames_data();
    void languageNames();
    void agreeTipsLinks();
    void textsPresentUnlessIntendedEmpty();
    void placeholdersSurviveTranslation();

private:
    Catalogue m_catalogue;
};

void TranslationCatalogueTest::initTestCase()
{
    // Also keeps the test bound to groundkit, whose load registers the resource.
    QVERIFY(CommonSDKTools::isLanguageSupported(QStringLiteral("en_US")));
    // A read error is not checked here, so that resourceIsCompiledIn() can report it with its text
    // while the other tests still run.
    m_catalogue = readCatalogue(resourceBytes());
}

void TranslationCatalogueTest::resourceIsCompiledIn()
{
    // The bytes are fetched again because the XML declaration is not kept in the parsed catalogue.
    // The check below also pins the encoding and the plain "\n" after the declaration, and a byte
    // order mark would fail it.
    const QByteArray data = resourceBytes();
    QVERIFY2(!data.isEmpty(), "the catalogue resource is missing or empty");
    QVERIFY(data.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"));
    QVERIFY2(m_catalogue.error.isEmpty(), qPrintable(m_catalogue.error));
    QCOMPARE(m_catalogue.rootName, QStringLiteral("translations"));
    QCOMPARE(m_catalogue.rootVersion, QStringLiteral("draft"));
    QCOMPARE(m_catalogue.contexts, QStringList{QStringLiteral("Global")});
}

void TranslationCatalogueTest::keysInOrder()
{
    const QStringList expected = expectedKeys();
    // The fixed count guards the list itself: a missing or shortened key file would otherwise be
    // blamed on the catalogue. Adding or removing a key means changing the catalogue, the key file
    // and this number together.
    QCOMPARE(expected.size(), 448);
    QStringList keys;
    for (const Entry &entry : std::as_const(m_catalogue.entries))
        keys.append(entry.key);
    // The common part is compared before the sizes, so a dropped key is named at its place. If the
    // third of the expected keys is missing, the message reads "position 3" with the fourth key
    // instead of the third.
    for (qsizetype i = 0; i < qMin(keys.size(), expected.size()); ++i)
        QVERIFY2(keys.at(i) == expected.at(i), qPrintable(QStringLiteral("position %1: %2 instead of %3")
                                                            .arg(i + 1).arg(keys.at(i), expected.at(i))));
    QCOMPARE(keys.size(), expected.size());
    // A set holds a repeated key once, so equal sizes mean that no key occurs twice, neither in
    // the catalogue nor in the list it has just been matched with.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
}

void TranslationCatalogueTest::languageElementsInOrder()
{
    for (const QString &code : kLanguageOrder)
        QVERIFY2(CommonSDKTools::isLanguageSupported(code), qPrintable(code));
    QVERIFY(!m_catalogue.entries.isEmpty());
    // Comparing the whole list covers a missing, an additional, a repeated and a misplaced
    // language in one step.
    for (const Entry &entry : std::as_const(m_catalogue.entries))
        QVERIFY2(entry.codes == kLanguageOrder, qPrintable(entry.key + QLatin1String(": ")
                                                           + entry.codes.join(QLatin1Char(' '))));
}

void TranslationCatalogueTest::givenEnglishTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    // Keys are identifiers and must keep their odd spelling, as "recommand" does, because the
    // lookup is exact. A key may even say the opposite of its text: "the url is valid" shows "URL
    // link invalid". The blanks in " or " and " later" are part of the text and are compared too.
    const QList<QPair<QString, QString>> rows = {
        {"Ok", "OK"},
        {"DownloadError", "Download Error"},
        {"activities", "Events"},
        {"notice", "Bulletins"},
        {"message", "News"},
        {"extracting", "Decompressing"},
        {"curVersion:%1", "Current version: %1"},
        {"UpdateComponents", "Module Update"},
        {"the url is valid", "URL link invalid"},
        {"recommand", "Recommended"},
        {"minimun to system tray", "Minimize to Tray"},
        {"Launcher Currrent VersionV%1", "Current Launcher Version V%1"},
        {"LatestLauncher Version: V%1", "Latest Launcher version: %1"},
        {"one click repair", "Quick Fix"},
        {"Have Downloaded?", "Installed?"},
        {"Tip", "Hint"},
        {"Click to transfer", "Click to go"},
        {"preDownload", "Pre-download"},
        {"Upload_too_freq_please_wait", "Too many upload attempts. Please try again later."},
        {"Setting_No_Game_Crash_Log", "No crash logs available."},
        {"Game_Start_Failed_Need_Repair",
         "The game failed to launch. Please use the included Quick Fix repair tool."},
        {"nx_login_need_login", "Log in to continue"},
        {"nx_login_bind_toast_succ", "Device linked successfully"},
        {"updating :%1%", "Downloading updates: %1%"},
        {"Uninstalling%1%", "Uninstalling %1%"},
        {"%1 find resource failed", "Failed to acquire resource file %1"},
        {"top-up Center", "Top-Up Store"},
        {"Neglect", "Ignore"},
        {"Or", " or "},
        {"Higher", " later"},
        {"Brackets", ")"},
        {"extract need space:%1 | free space:%2", "Storage required: %1 | Storage available: %2"},
    };
    for (const auto &[key, english] : rows)
        QTest::newRow(qPrintable(key)) << key << english;
}

void TranslationCatalogueTest::givenEnglishTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, english);
    const Entry *entry = m_catalogue.find(key);
    // A failed check leaves the function, so the pointer is not followed when the key is missing.
    QVERIFY(entry);
    QCOMPARE(entry->texts.value(QStringLiteral("en_US")), english);
}

void TranslationCatalogueTest::languageNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    // One row for each of the twelve languages, keyed by its English name. The rows are not in the
    // order of kLanguageOrder and are not tied to a code.
    const QList<QPair<QString, QString>> rows = {
        {"Simplified Chinese", "简体中文"},       {"Traditional Chinese", "繁體中文"},
        {"English (United States)", "English (US)"}, {"Japanese", "日本語"},
        {"Korean", "한국어"},                     {"French", "Français"},
        {"German", "Deutsch"},                   {"Spanish", "Español LATAM"},
        {"Russian", "Русский"},                  {"Portuguese", "Português brasileiro"},
        {"Thai", "ภาษาไทย"},                     {"Indonesian", "Bahasa Indonesia"},
    };
    for (const auto &[key, name] : rows)
        QTest::newRow(qPrintable(key)) << key << name;
}

// A language is always offered under its own name, whatever the interface language is.
void TranslationCatalogueTest::languageNames()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    const Entry *entry = m_catalogue.find(key);
    QVERIFY(entry);
    for (const QString &code : kLanguageOrder)
        QVERIFY2(entry->texts.value(code) == name, qPrintable(code));
}

void TranslationCatalogueTest::agreeTipsLinks()
{
    // Group 1 is the placeholder for the address and group 2 the visible words. Quotes, colour and
    // style must match to the letter, so a translation that alters the tag loses the link in the
    // count below.
    static const QRegularExpression link(QStringLiteral(
        "<a href=\"(%[1-3])\" style=\"color:#FED171;text-decoration:none;\">([^<]+)</a>"));
    // Turns each link into "placeholder=words", so the English text gives "%1=Terms of Service"
    // and "%2=Privacy Policy".
    const auto linksOf = [](const QString &text) {
        QStringList found;
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            found.append(match.captured(1) + QLatin1Char('=') + match.captured(2));
        }
        return found;
    };
    const Entry *tips = m_catalogue.find(QStringLiteral("AgreeTips"));
    QVERIFY(tips);
    QCOMPARE(tips->texts.value(QStringLiteral("en_US")),
             QStringLiteral("I have read and agree to the ")
                 + QStringLiteral("<a href=\"%1\" style=\"color:#FED171;text-decoration:none;\">Terms of Service</a>")
                 + QStringLiteral(" and ")
                 + QStringLiteral("<a href=\"%2\" style=\"color:#FED171;text-decoration:none;\">Privacy Policy</a>"));
    for (const QString &code : kLanguageOrder) {
        const QStringList links = linksOf(tips->texts.value(code));
        // The count comes first because at(0) and at(1) need two items. The words may differ by
        // language, but the %1 link has to come before the %2 link.
        QCOMPARE(links.size(), 2);
        QVERIFY2(links.at(0).startsWith(QLatin1String("%1=")) && links.at(1).startsWith(QLatin1String("%2=")),
                 qPrintable(code));
    }
    const Entry *children = m_catalogue.find(QStringLiteral("AgreeTips_Children"));
    QVERIFY(children);
    // Only the zh_CN text is examined, since intendedEmpty() requires this key to be empty in the
    // other languages. It carries three links instead of two.
    const QStringList links = linksOf(children->texts.value(QStringLiteral("zh_CN")));
    QCOMPARE(links.size(), 3);
    QVERIFY(links.at(0).startsWith(QLatin1String("%1=")));
    QVERIFY(links.at(1).startsWith(QLatin1String("%2=")));
    QVERIFY(links.at(2).startsWith(QLatin1String("%3=")));
}

void TranslationCatalogueTest::textsPresentUnlessIntendedEmpty()
{
    const QHash<QString, QStringList> empty = intendedEmpty();
    QVERIFY(!m_catalogue.entries.isEmpty());
    for (const Entry &entry : std::as_const(m_catalogue.entries)) {
        // A key without a row in the table gives an empty list, so all twelve of its texts are
        // required.
        const QStringList emptyCodes = empty.value(entry.key);
        for (const QString &code : kLanguageOrder) {
            const QString text = entry.texts.value(code);
            const QString where = entry.key + QLatin1Char(' ') + code;
            // The table binds both ways: a text listed there must have no characters at all, so
            // filling one in means removing its language from intendedEmpty(). Elsewhere a text of
            // nothing but blanks counts as empty.
            if (emptyCodes.contains(code))
                QVERIFY2(text.isEmpty(), qPrintable(where + QLatin1String(" should be empty")));
            else
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where + QLatin1String(" is empty")));
        }
    }
}

void TranslationCatalogueTest::placeholdersSurviveTranslation()
{
    QVERIFY(!m_catalogue.entries.isEmpty());
    for (const Entry &entry : std::as_const(m_catalogue.entries)) {
        // The Chinese-only entries are checked against their Chinese text.
        QString reference = entry.texts.value(QStringLiteral("en_US"));
        if (reference.isEmpty())
            reference = entry.texts.value(QStringLiteral("zh_CN"));
        // What the caller fills in for a key's placeholders must have a place in the text.
        const QStringList ofKey = placeholders(entry.key);
        // Keys without placeholders are left out because their text may still have some:
        // "AgreeTips" names none, yet its English text has %1 and %2. For "curVersion:%1" both key
        // and text give the list "%1".
        if (!ofKey.isEmpty())
            QVERIFY2(placeholders(reference) == ofKey, qPrintable(entry.key + QLatin1String(" en_US")));
        const QStringList expected = placeholders(reference);
        for (const QString &code : kLanguageOrder) {
            const QString text = entry.texts.value(code);
            // Empty texts are passed over here; whether they may be empty is decided in
            // textsPresentUnlessIntendedEmpty().
            if (!text.isEmpty())
                QVERIFY2(placeholders(text) == expected, qPrintable(entry.key + QLatin1Char(' ') + code));
        }
    }
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TranslationCatalogueTest)
#include "tst_TranslationCatalogue.moc"
