/*
 * Feeds small pieces of HTML to ParseAgreementHtml() and compares the segments it returns with
 * expected runs. Each segment is flattened to one string of text, link and colour, so a failing
 * row shows which run differs. The rows cover links, colours, malformed or empty input, line
 * breaks and entities.
 */
#include "AgreementHtml.h"

#include <QTest>

using namespace kite_components;

// One expected run: "text|href|colour" (colour empty for an invalid one).
using Runs = QStringList;
Q_DECLARE_METATYPE(Runs)

class tst_AgreementHtml : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_AgreementHtml::parse_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<Runs>("runs");
    QTest::newRow("plain link plain")
        << "I have read the <a href=\"https://x.test/terms\">Terms</a> in full."
        << Runs{"I have read the ||", "Terms|https://x.test/terms|", " in full.||"};
    QTest::newRow("starts with a link")
        << "<a href=\"t\">Terms</a> apply" << Runs{"Terms|t|", " apply||"};
    // No empty run may appear between the two links.
    QTest::newRow("adjacent links")
        << "<a href=\"a\">A</a><a href=\"b\">B</a>" << Runs{"A|a|", "B|b|"};
    // Only a double-quoted href makes a link; otherwise the tags vanish and the text stays a
    // single run.
    QTest::newRow("single quotes are no link")
        << "see <a href='x'>here</a> now" << Runs{"see here now||"};
    QTest::newRow("coloured span")
        << "<span style=\"color: #FF0000\">red words</span>" << Runs{"red words||#ff0000"};
    QTest::newRow("colour word naming nothing")
        << "<span style=\"color:nocolour\">words</span>" << Runs{"words||"};
    QTest::newRow("colour in the link tag")
        << "<a href=\"p\" style=\"color:#00FF00\">Privacy</a>" << Runs{"Privacy|p|#00ff00"};
    QTest::newRow("only tags") << "<br/><span></span>" << Runs{};
    QTest::newRow("empty") << "" << Runs{};
    QTest::newRow("link over lines")
        << "a <a\nhref=\"m\">multi\nline</a>" << Runs{"a ||", "multi\nline|m|"};
    // Entities are not decoded, and the trailing line break tag adds no run.
    QTest::newRow("entities stay") << "Terms &amp; Policy<br>" << Runs{"Terms &amp; Policy||"};
}

void tst_AgreementHtml::parse()
{
    QFETCH(QString, html);
    QFETCH(Runs, runs);
    const QList<KiteTextSegment> segments = ParseAgreementHtml(html);
    Runs actual;
    for (const KiteTextSegment &s : segments) {
        // QColor::name() writes lower-case #rrggbb, so the expected runs do too, even where the
        // HTML has capitals.
        actual << s.text_ + QLatin1Char('|') + s.href_ + QLatin1Char('|')
                      + (s.color_.isValid() ? s.color_.name() : QString());
        QCOMPARE(s.font_, QFont());
    }
    QCOMPARE(actual, runs);
}

QTEST_MAIN(tst_AgreementHtml)
#include "tst_agreementhtml.moc"
