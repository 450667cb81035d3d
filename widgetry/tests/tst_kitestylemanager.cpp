/*
 * Checks how font families, font styles and line heights are looked up for a language and weight,
 * and how the current language and main window are stored and announced. The tests share the one
 * manager returned by Instance(), so a language, font entry or window set in one slot is still
 * there in the next. Lookups are driven by data tables of language and weight, and facesDrawing()
 * goes further by laying out real text and reading back which faces drew it. Rows that need a CJK
 * family are skipped on machines without one.
 */
#include "KiteStyleManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace kite_components;

class tst_KiteStyleManager : public QObject
{
    Q_OBJECT

private slots:
    // Must stay the first slot. Qt Test runs the slots in the order they are declared, and once
    // signalEveryTime() has stored "en_US" in the shared manager, currentLang() is no longer
    // empty.
    void beforeAnyLanguage();
    void weightWords_data();
    void weightWords();
    void latinAndThaiFamilies();
    void cjkFamilies();
    void familyTable_data();
    void familyTable();
    void drawnFaces_data();
    void drawnFaces();
    void signalEveryTime();
    void appendFonts();
    void lineHeight_data();
    void lineHeight();
    void mainWindow();
};

void tst_KiteStyleManager::beforeAnyLanguage()
{
    KiteStyleManager *manager = KiteStyleManager::Instance();
    QCOMPARE(manager, KiteStyleManager::Instance());
    QCOMPARE(manager->currentLang(), QString());
    QCOMPARE(manager->fontFromLang(QFont::Normal), QString()); // looks up "_w_normal"
}

void tst_KiteStyleManager::weightWords_data()
{
    // The weight travels as a plain int and is cast back to QFont::Weight in weightWords(). The
    // type here and the one in QFETCH must match, or the fetch fails at run time.
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("word");
    QTest::newRow("thin") << int(QFont::Thin) << "w_normal";
    QTest::newRow("normal") << int(QFont::Normal) << "w_normal";
    QTest::newRow("medium") << int(QFont::Medium) << "w_medium";
    // DemiBold is 600, between medium (500) and bold (700), yet it gets the normal word and not
    // that of a neighbour. Only exactly 500 and 700 have words of their own in this table.
    QTest::newRow("demibold") << int(QFont::DemiBold) << "w_normal";
    QTest::newRow("bold") << int(QFont::Bold) << "w_bold";
    QTest::newRow("black") << int(QFont::Black) << "w_normal";
}

void tst_KiteStyleManager::weightWords()
{
    QFETCH(int, weight);
    // QTEST fetches the "word" column of the current row itself, so there is no QFETCH for it.
    QTEST(KiteStyleManager::weightString(QFont::Weight(weight)), "word");
}

void tst_KiteStyleManager::latinAndThaiFamilies()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    // The family names written in the fonts' own name tables.
    QCOMPARE(m->fontFamilyForLang("en_US", QFont::Normal), QStringLiteral("Roboto"));
    QCOMPARE(m->fontFamilyForLang("en_US", QFont::Bold), QStringLiteral("Roboto"));
    // Only the beginning of the name is checked here; the "en_US 500" row of familyTable() is
    // stricter and wants exactly "Roboto".
    QVERIFY(m->fontFamilyForLang("en_US", QFont::Medium).startsWith(QStringLiteral("Roboto")));
    // A failing QCOMPARE ends the whole function, so the languages after the failing one are not
    // tried, and the message does not say which one it was.
    for (const char *lang : {"fr_FR", "de_DE", "es_LA", "ru_RU", "pt_BR", "id_ID"})
        QCOMPARE(m->fontFamilyForLang(lang, QFont::Normal), QStringLiteral("Roboto"));
    QCOMPARE(m->fontFamilyForLang("th_TH", QFont::Normal), QStringLiteral("Noto Sans Thai"));
    QCOMPARE(m->fontFamilyForLang("th_TH", QFont::Bold), QStringLiteral("Noto Sans Thai"));
    // An unknown language gives an empty string; there is no fallback to the Latin family at this
    // level.
    QCOMPARE(m->fontFamilyForLang("xx_XX", QFont::Normal), QString());
    // The name must also be known to the font database, because a QFont with an unknown family is
    // drawn with a substitute and no error.
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Roboto")));
}

void tst_KiteStyleManager::cjkFamilies()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    // The Korean regular entry doubles as the probe for an installed CJK family: if it is empty,
    // the rest of the test has nothing to compare.
    const QString regular = m->fontFamilyForLang("ko_KR", QFont::Normal);
    if (regular.isEmpty())
        QSKIP("no CJK family installed on this machine");
    QVERIFY(regular.contains(QStringLiteral("CJK")) || regular.contains(QStringLiteral("Han Sans")));
    // 600 is not one of the three weights and maps to the regular entry.
    QCOMPARE(m->fontFamilyForLang("ko_KR", QFont::DemiBold), regular);
    for (const char *lang : {"zh_CN", "zh_TW", "ja_JP"}) {
        QCOMPARE(m->fontFamilyForLang(lang, QFont::Normal), regular);
        // Bold need only be present. It may have a family name that differs from the regular one.
        QVERIFY(!m->fontFamilyForLang(lang, QFont::Bold).isEmpty());
    }
}

void tst_KiteStyleManager::familyTable_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("face"); // the style that stands in for a missing face, or empty
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    // The row name is built from both values, such as "en_US 400". These loops give 9 Latin rows
    // and 12 CJK rows, and 3 Thai rows follow one by one.
    for (const char *lang : {"en_US", "de_DE", "ru_RU"}) {
        for (int weight : {400, 500, 700})
            QTest::addRow("%s %d", lang, weight) << lang << weight << "Roboto" << QString();
    }
    for (const char *lang : {"zh_CN", "zh_TW", "ja_JP", "ko_KR"}) {
        for (int weight : {400, 500, 700})
            QTest::addRow("%s %d", lang, weight) << lang << weight << cjk << QString();
    }
    // There is no Thai medium face: the Thai bold face stands in for it, not the CJK family,
    // which has no Thai letters.
    QTest::newRow("th_TH 400") << "th_TH" << 400 << "Noto Sans Thai" << QString();
    // The one row with a face. fontStyleForLang() is expected to name a style only where another
    // face stands in, so 400 and 700 want an empty string.
    QTest::newRow("th_TH 500") << "th_TH" << 500 << "Noto Sans Thai" << "Bold";
    QTest::newRow("th_TH 700") << "th_TH" << 700 << "Noto Sans Thai" << QString();
}

void tst_KiteStyleManager::familyTable()
{
    QFETCH(QString, language);
    QFETCH(int, weight);
    QFETCH(QString, family);
    QFETCH(QString, face);
    // Skips just the rows that expect the CJK family; the Latin and Thai rows still run without
    // it.
    if (family.contains(QStringLiteral("CJK")) && !QFontDatabase::families().contains(family))
        QSKIP("no CJK family installed on this machine");
    KiteStyleManager *m = KiteStyleManager::Instance();
    QCOMPARE(m->fontFamilyForLang(language, QFont::Weight(weight)), family);
    QCOMPARE(m->fontStyleForLang(language, QFont::Weight(weight)), face);
    // constFirst() needs a non-empty list, so a row may only use a language and weight that have a
    // family.
    QCOMPARE(m->fontFamiliesForLang(language, QFont::Weight(weight)).constFirst(), family);
}

namespace {

// "family/style" of every face that draws the text, in order, each once.
QStringList facesDrawing(const QString &language, int weight, const QString &text)
{
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::Weight(weight));
    // The weight is set before this call, which receives nothing but the font and the language.
    // The marker text below comes back as if it were a face, so a failure shows up in the
    // comparison of the lists.
    if (!KiteStyleManager::Instance()->ApplyLanguageFamily(font, language))
        return {QStringLiteral("no family")};
    QTextLayout layout(text, font);
    // No line width is given, so the whole text stays on one line and a single createLine() covers
    // it.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    // A change of font starts a new run, so mixed text gives several runs and a face can turn up
    // more than once. rawFont() tells which font really drew the glyphs, not which one was asked
    // for.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QString face = raw.familyName() + QLatin1Char('/') + raw.styleName();
        if (!faces.contains(face))
            faces << face;
    }
    // Sorting makes the result independent of the order within the text. The expected lists must
    // be sorted too: "Noto Sans Thai/Bold" comes before "Roboto/Bold".
    faces.sort();
    return faces;
}

} // namespace

void tst_KiteStyleManager::drawnFaces_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("faces");
    const QString thai = QStringLiteral("ภาษาไทย123Abc");
    const QString names = QStringLiteral("简体中文日本語");
    // Latin and digits in a Thai text are drawn by the Latin face of the same heaviness.
    QTest::newRow("Thai 400") << "th_TH" << 400 << thai
                              << QStringList{"Noto Sans Thai/Regular", "Roboto/Regular"};
    QTest::newRow("Thai 500") << "th_TH" << 500 << thai
                              << QStringList{"Noto Sans Thai/Bold", "Roboto/Bold"};
    QTest::newRow("Thai 700") << "th_TH" << 700 << thai
                              << QStringList{"Noto Sans Thai/Bold", "Roboto/Bold"};
    // CJK names in a Latin interface are drawn by the face a CJK interface uses.
    QTest::newRow("CJK names, Latin 400") << "en_US" << 400 << names
                                          << QStringList{"Noto Sans CJK SC/Regular"};
    QTest::newRow("CJK names, CJK 400") << "zh_CN" << 400 << names
                                        << QStringList{"Noto Sans CJK SC/Regular"};
    QTest::newRow("Thai name, Latin 400") << "en_US" << 400 << QStringLiteral("ไทย")
                                          << QStringList{"Noto Sans Thai/Regular"};
    QTest::newRow("Latin 500") << "en_US" << 500 << QStringLiteral("Abc123")
                               << QStringList{"Roboto/Medium"};
}

void tst_KiteStyleManager::drawnFaces()
{
    QFETCH(QString, language);
    QFETCH(int, weight);
    QFETCH(QString, text);
    QFETCH(QStringList, faces);
    // Skips every row, the Latin and Thai ones included, when this exact family is absent.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")))
        QSKIP("no CJK family installed on this machine");
    QCOMPARE(facesDrawing(language, weight, text), faces);
}

void tst_KiteStyleManager::signalEveryTime()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    QSignalSpy spy(m, &KiteStyleManager::sigLanguageChanged);
    m->SetCurrentLang(QStringLiteral("en_US"));
    // Setting the same language again must still emit, so the setter may not return early on an
    // equal value.
    m->SetCurrentLang(QStringLiteral("en_US"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m->currentLang(), QStringLiteral("en_US"));
    QCOMPARE(m->fontFromLang(QFont::Normal), QStringLiteral("Roboto"));
    m->SetLanguage(QStringLiteral("ja_JP")); // announces without storing
    QCOMPARE(spy.count(), 3);
    // Index 2 is the third emission, the one from SetLanguage(), and index 0 is its first
    // argument.
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("ja_JP"));
    QCOMPARE(m->currentLang(), QStringLiteral("en_US"));
}

void tst_KiteStyleManager::appendFonts()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    // The key is the language, an underscore and the weight word: "vi_VN" + "_" + "w_bold". The
    // entry stays in the shared manager for the rest of the run.
    m->appendFonts(QStringLiteral("vi_VN_w_bold"), QStringLiteral("Some Family"));
    QCOMPARE(m->fontFamilyForLang("vi_VN", QFont::Bold), QStringLiteral("Some Family"));
    // An entry for one weight does not serve the others.
    QCOMPARE(m->fontFamilyForLang("vi_VN", QFont::Normal), QString());
}

void tst_KiteStyleManager::lineHeight_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("height");
    // Neighbouring sizes can share a height: 12 and 13 both give 16, 15 and 16 both give 20, while
    // 14 has 18 to itself.
    QTest::newRow("12") << 12 << 16;
    QTest::newRow("13") << 13 << 16;
    QTest::newRow("14") << 14 << 18;
    QTest::newRow("15") << 15 << 20;
    QTest::newRow("16") << 16 << 20;
    QTest::newRow("22") << 22 << 28;
    // -1 is what QFont::pixelSize() returns for a font sized in points, so both overloads must
    // answer 0 for it.
    QTest::newRow("no pixel size") << -1 << 0;
}

void tst_KiteStyleManager::lineHeight()
{
    QFETCH(int, pixels);
    QFETCH(int, height);
    QCOMPARE(KiteStyleManager::GetLineHeight(pixels, true), height);
    QFont font;
    if (pixels > 0)
        font.setPixelSize(pixels);
    else
        font.setPointSize(12); // a point-sized font has no pixel size
    QCOMPARE(KiteStyleManager::GetLineHeight(font), height);
}

void tst_KiteStyleManager::mainWindow()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    // Holds only while no earlier slot has set a main window.
    QVERIFY(m->GetMainWindow().isNull());
    auto *window = new QMainWindow;
    m->SetMainWindow(QPointer<QMainWindow>(window));
    QCOMPARE(m->GetMainWindow().data(), window);
    // The manager keeps a weak pointer: it does not own the window, and its getter turns null once
    // the window is deleted.
    delete window;
    QVERIFY(m->GetMainWindow().isNull());
    // A main window that is no QMainWindow, such as a frameless window of the set.
    auto *frameless = new QWidget;
    m->SetMainWindow(frameless);
    QCOMPARE(m->GetMainWindow().data(), frameless);
    delete frameless;
    QVERIFY(m->GetMainWindow().isNull());
}

QTEST_MAIN(tst_KiteStyleManager)
#include "tst_kitestylemanager.moc"
