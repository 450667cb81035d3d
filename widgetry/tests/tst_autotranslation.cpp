/*
 * Tests how a widget with the AutoTranslationBase mix-in translates its key, fills in the
 * arguments and follows language changes, and how the mix-in and its receiver object outlive each
 * other. A small XML table is loaded into the shared TranslationManager once, before the other
 * tests. The current language is shared by all of them, so a test that changes it sets en_US again
 * at its end.
 */
#include "AutoTranslationBase.h"
#include "AutoTranslationHelper.h"
#include "TestEnvironment.h"

#include "translation/TranslationManager.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// A widget that shows its translated key, as the widget set's text widgets do.
class TextWidget : public QWidget, public AutoTranslationBase
{
public:
    // The parent is given to both bases: the mix-in's receiver becomes a child of the parent, not
    // of this widget, which the lifetime tests rely on.
    explicit TextWidget(QWidget *parent = nullptr) : QWidget(parent), AutoTranslationBase(parent) {}

    void setText(const QString &key, const QList<QString> &arguments = {})
    {
        setTrKey(key, arguments);
        m_shown = getTr();
    }
    QString shown() const { return m_shown; }
    QStringList languages() const { return m_languages; }

    // Records each change as well as the new text, so that tests can count the notifications.
    void onLanguageChanged(const QString &language) override
    {
        m_languages << language;
        m_shown = getTr();
    }

private:
    QString m_shown;
    QStringList m_languages;
};

// Progress has no ja_JP text on purpose; followsLanguage() uses the gap to check the fallback to
// English.
const char kTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<translations version="test">
  <context name="Global">
    <translation key="Hello"><en_US>Hello</en_US><zh_CN>你好</zh_CN><ja_JP>こんにちは</ja_JP></translation>
    <translation key="Progress"><en_US>%1 of %2</en_US><zh_CN>%2 中的 %1</zh_CN></translation>
  </context>
</translations>
)";

// Only direct children count, so receivers that belong to widgets deeper down are left out.
QList<AutoTranslationHelper *> helpersOf(QObject *parent)
{
    return parent->findChildren<AutoTranslationHelper *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class tst_AutoTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholders_data();
    void placeholders();
    void emptyKey();
    void followsLanguage();
    void destroyedWidgetStopsListening();
    void receiverWithoutParent();

private:
    TestEnvironment m_env;
};

void tst_AutoTranslation::initTestCase()
{
    QVERIFY(m_env.isValid());
    const QString table = m_env.path(QStringLiteral("table.xml"));
    QVERIFY(TestEnvironment::writeFile(table, QByteArray(kTable)));
    TranslationManager *manager = TranslationManager::instance();
    manager->setCurrentLanguage(en_US);
    manager->updateTranslationData(QStringLiteral("test1"), table, false);
    // Proves that the table was really loaded, though the key and its English text are the same
    // here; the Progress row below tells them apart.
    QCOMPARE(manager->translate(QStringLiteral("Hello"), QStringLiteral("Global")),
             QStringLiteral("Hello"));
}

void tst_AutoTranslation::placeholders_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two placeholders") << "%1/%2" << QStringList{"3", "5"} << "3/5";
    // The first argument fills %1 and the other two are joined on at the end: "got a" and then
    // "bc".
    QTest::newRow("extra arguments appended") << "got %1" << QStringList{"a", "b", "c"} << "got abc";
    QTest::newRow("no placeholder") << "Total: " << QStringList{"7"} << "Total: 7";
    QTest::newRow("reversed numbers") << "%2-%1" << QStringList{"x", "y"} << "y-x";
    QTest::newRow("repeated placeholder") << "%1+%1" << QStringList{"z"} << "z+z";
    // One pass: an argument that itself holds "%1" is never substituted again.
    QTest::newRow("argument holds a placeholder") << "%1 and %2" << QStringList{"%1", "B"}
                                                  << "%1 and B";
    QTest::newRow("argument holds %2") << "%1 and %2" << QStringList{"%2", "B"} << "%2 and B";
    QTest::newRow("translated table text") << "Progress" << QStringList{"1", "4"} << "1 of 4";
    QTest::newRow("untranslated key shown as is") << "No such key" << QStringList{} << "No such key";
}

void tst_AutoTranslation::placeholders()
{
    QFETCH(QString, key);
    QFETCH(QStringList, arguments);
    TextWidget widget;
    widget.setText(key, arguments);
    QTEST(widget.shown(), "shown");
}

// An empty key shows nothing, not even its arguments, yet the widget is still told of a language
// change.
void tst_AutoTranslation::emptyKey()
{
    TextWidget widget;
    widget.setText(QString(), {QStringLiteral("ignored")});
    QCOMPARE(widget.shown(), QString());
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    QCOMPARE(widget.languages(), QStringList{QStringLiteral("zh_CN")});
    QCOMPARE(widget.shown(), QString());
    TranslationManager::instance()->setCurrentLanguage(en_US);
}

void tst_AutoTranslation::followsLanguage()
{
    QWidget parent;
    auto *widget = new TextWidget(&parent);
    widget->setText(QStringLiteral("Hello"));
    auto *progress = new TextWidget(&parent);
    progress->setText(QStringLiteral("Progress"), {QStringLiteral("1"), QStringLiteral("4")});
    QCOMPARE(widget->shown(), QStringLiteral("Hello"));
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    QCOMPARE(widget->shown(), QStringLiteral("你好"));
    // The Chinese text has the placeholders the other way round, so the arguments 1 and 4 come out
    // as 4 first.
    QCOMPARE(progress->shown(), QStringLiteral("4 中的 1"));
    TranslationManager::instance()->setCurrentLanguage(ja_JP);
    QCOMPARE(widget->shown(), QStringLiteral("こんにちは"));
    QCOMPARE(progress->shown(), QStringLiteral("1 of 4")); // English fallback
    // Exactly one call per switch, and none for the language that was current when the widget was
    // made.
    QCOMPARE(widget->languages(), (QStringList{"zh_CN", "ja_JP"}));
    TranslationManager::instance()->setCurrentLanguage(en_US);
}

void tst_AutoTranslation::destroyedWidgetStopsListening()
{
    QWidget parent;
    auto *widget = new TextWidget(&parent);
    // The one receiver found is the one the widget's mix-in created under the parent.
    QCOMPARE(helpersOf(&parent).size(), 1);
    QPointer<AutoTranslationHelper> helper = helpersOf(&parent).constFirst();
    delete widget;
    // Deleting the widget only schedules the receiver's deletion, so a language change can still
    // arrive in between.
    QVERIFY(helper); // goes at the next turn of the event loop
    TranslationManager::instance()->setCurrentLanguage(zh_CN); // reaches no dead target
    // Deferred deletions are delivered by hand, because no event loop runs inside the test
    // function.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!helper);
    QVERIFY(helpersOf(&parent).isEmpty());
    TranslationManager::instance()->setCurrentLanguage(en_US);
}

void tst_AutoTranslation::receiverWithoutParent()
{
    // The parent going first takes the receiver with it; the mix-in copes with finding it gone.
    auto *parent = new QWidget;
    TextWidget noParent; // its receiver has no parent and lives as long as the mix-in
    auto *widget = new TextWidget(parent);
    widget->setText(QStringLiteral("Hello"));
    // Without this the parent would delete the widget too, and there would be no mix-in left to
    // test.
    widget->setParent(nullptr); // the widget leaves, its receiver stays a child of the parent
    delete parent;
    TranslationManager::instance()->setCurrentLanguage(zh_CN);
    QCOMPARE(widget->shown(), QStringLiteral("Hello")); // no receiver any more
    // The mix-in's destructor now runs with its receiver already gone, and must not touch it.
    delete widget;
    TranslationManager::instance()->setCurrentLanguage(en_US);
    // Checked after the switch back, so both changes are in the list: the parentless receiver was
    // not affected by the deleted parent.
    QCOMPARE(noParent.languages(), (QStringList{"zh_CN", "en_US"}));
}

QTEST_MAIN(tst_AutoTranslation)
#include "tst_autotranslation.moc"
