// A program built with the static library finds the built-in catalogue through the manager.
#include "translation/TranslationManager.h"

#include <QFile>
#include <QtTest>

class TestTranslationStatic : public QObject
{
    Q_OBJECT

private slots:
    void builtInCatalogueComesAlong();
};

void TestTranslationStatic::builtInCatalogueComesAlong()
{
    TranslationManager *manager = TranslationManager::instance();
    QVERIFY(QFile::exists(QStringLiteral(":/translator/translations.xml")));
    QVERIFY(manager->init(QStringLiteral("de_DE"), QString()));
    QCOMPARE(manager->translate(QStringLiteral("Ok"), QStringLiteral("Global"), en_US), QStringLiteral("OK"));
}

QTEST_GUILESS_MAIN(TestTranslationStatic)
#include "tst_translationstatic.moc"
