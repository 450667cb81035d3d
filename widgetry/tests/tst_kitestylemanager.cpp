#include "KiteStyleManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>

using namespace kite_components;

class tst_KiteStyleManager : public QObject
{
    Q_OBJECT

private slots:
    void beforeAnyLanguage();
    void weightWords_data();
    void weightWords();
    void latinAndThaiFamilies();
    void cjkFamilies();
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
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("word");
    QTest::newRow("thin") << int(QFont::Thin) << "w_normal";
    QTest::newRow("normal") << int(QFont::Normal) << "w_normal";
    QTest::newRow("medium") << int(QFont::Medium) << "w_medium";
    QTest::newRow("demibold") << int(QFont::DemiBold) << "w_normal";
    QTest::newRow("bold") << int(QFont::Bold) << "w_bold";
    QTest::newRow("black") << int(QFont::Black) << "w_normal";
}

void tst_KiteStyleManager::weightWords()
{
    QFETCH(int, weight);
    QTEST(KiteStyleManager::weightString(QFont::Weight(weight)), "word");
}

void tst_KiteStyleManager::latinAndThaiFamilies()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    // The family names written in the fonts' own name tables.
    QCOMPARE(m->fontFamilyForLang("en_US", QFont::Normal), QStringLiteral("Roboto"));
    QCOMPARE(m->fontFamilyForLang("en_US", QFont::Bold), QStringLiteral("Roboto"));
    QVERIFY(m->fontFamilyForLang("en_US", QFont::Medium).startsWith(QStringLiteral("Roboto")));
    for (const char *lang : {"fr_FR", "de_DE", "es_LA", "ru_RU", "pt_BR", "id_ID"})
        QCOMPARE(m->fontFamilyForLang(lang, QFont::Normal), QStringLiteral("Roboto"));
    QCOMPARE(m->fontFamilyForLang("th_TH", QFont::Normal), QStringLiteral("Noto Sans Thai"));
    QCOMPARE(m->fontFamilyForLang("th_TH", QFont::Bold), QStringLiteral("Noto Sans Thai"));
    QCOMPARE(m->fontFamilyForLang("xx_XX", QFont::Normal), QString());
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Roboto")));
}

void tst_KiteStyleManager::cjkFamilies()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    const QString regular = m->fontFamilyForLang("ko_KR", QFont::Normal);
    if (regular.isEmpty())
        QSKIP("no CJK family installed on this machine");
    QVERIFY(regular.contains(QStringLiteral("CJK")) || regular.contains(QStringLiteral("Han Sans")));
    // 600 is not one of the three weights and maps to the regular entry.
    QCOMPARE(m->fontFamilyForLang("ko_KR", QFont::DemiBold), regular);
    for (const char *lang : {"zh_CN", "zh_TW", "ja_JP"}) {
        QCOMPARE(m->fontFamilyForLang(lang, QFont::Normal), regular);
        QVERIFY(!m->fontFamilyForLang(lang, QFont::Bold).isEmpty());
    }
    // Noto Sans Thai has no packaged Medium face: its entry falls back to the CJK medium family.
    QCOMPARE(m->fontFamilyForLang("th_TH", QFont::Medium), m->fontFamilyForLang("zh_CN", QFont::Medium));
}

void tst_KiteStyleManager::signalEveryTime()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    QSignalSpy spy(m, &KiteStyleManager::sigLanguageChanged);
    m->SetCurrentLang(QStringLiteral("en_US"));
    m->SetCurrentLang(QStringLiteral("en_US"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m->currentLang(), QStringLiteral("en_US"));
    QCOMPARE(m->fontFromLang(QFont::Normal), QStringLiteral("Roboto"));
    m->SetLanguage(QStringLiteral("ja_JP")); // announces without storing
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("ja_JP"));
    QCOMPARE(m->currentLang(), QStringLiteral("en_US"));
}

void tst_KiteStyleManager::appendFonts()
{
    KiteStyleManager *m = KiteStyleManager::Instance();
    m->appendFonts(QStringLiteral("vi_VN_w_bold"), QStringLiteral("Some Family"));
    QCOMPARE(m->fontFamilyForLang("vi_VN", QFont::Bold), QStringLiteral("Some Family"));
    QCOMPARE(m->fontFamilyForLang("vi_VN", QFont::Normal), QString());
}

void tst_KiteStyleManager::lineHeight_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("height");
    QTest::newRow("12") << 12 << 16;
    QTest::newRow("13") << 13 << 16;
    QTest::newRow("14") << 14 << 18;
    QTest::newRow("15") << 15 << 20;
    QTest::newRow("16") << 16 << 20;
    QTest::newRow("22") << 22 << 28;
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
    QVERIFY(m->GetMainWindow().isNull());
    auto *window = new QMainWindow;
    m->SetMainWindow(QPointer<QMainWindow>(window));
    QCOMPARE(m->GetMainWindow().data(), window);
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
