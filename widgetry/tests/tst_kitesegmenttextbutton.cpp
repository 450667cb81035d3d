// Segmented-text buttons: hit tests of the runs (hand cursor, link clicks versus button clicks,
// press on one link and release on another), the colours of plain and link runs per state, and
// the self-sizing with a width bound and even widths.
#include "KiteCheckSegTextButton.h"
#include "KiteSegmentTextButton.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace kite_components;

namespace {

const QString kTerms = QStringLiteral("https://example.com/terms");
const QString kPrivacy = QStringLiteral("https://example.com/privacy");

// Runs 1 and 3 are links because they carry a target; runs 0 and 2 have an empty one and are
// plain. Run 2 brings its own red, while the others leave the colour to the button. The cases
// address runs by these positions, so changing the order or the number of runs changes what they
// test.
QList<KiteTextSegment> agreementRuns()
{
    return {{QStringLiteral("I agree to the "), QColor(), QFont(), QString()},
            {QStringLiteral("Terms"), QColor(), QFont(), kTerms},
            {QStringLiteral(" and the "), QColor(Qt::red), QFont(), QString()},
            {QStringLiteral("Privacy Policy"), QColor(), QFont(), kPrivacy}};
}

// Rebuilds the font the button is expected to draw with after SetBaseFont(14, Normal). Size,
// weight and hinting all affect the text widths, so any difference from the button's real font
// would shift the run positions and the expected sizes.
QFont renderFont()
{
    QFont font(KiteStyleManager::Instance()->fontFromLang(QFont::Normal));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Finds the inner text widget by its class name in the meta-object, so its type need not be known
// here. Returns null if there is none, and runRect uses the result without a check.
QWidget *textWidget(QWidget &button)
{
    const QList<QWidget *> children = button.findChildren<QWidget *>();
    for (QWidget *child : children)
        if (child->inherits("kite_components::SegmentTextWidget"))
            return child;
    return nullptr;
}

// Horizontal span of run index inside the text widget, measured independently of the widget.
QRect runRect(QWidget &button, int index)
{
    const QFontMetrics metrics(renderFont());
    const QList<KiteTextSegment> runs = agreementRuns();
    // A run starts where the widths of all runs before it end, so this holds for text laid out on
    // a single line from the left edge of the text widget.
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += metrics.horizontalAdvance(runs.at(i).text_);
    QWidget *text = textWidget(button);
    return QRect(text->x() + x, text->y(), metrics.horizontalAdvance(runs.at(index).text_),
                 text->height());
}

QPoint runCentre(QWidget &button, int index)
{
    return runRect(button, index).center();
}

// Goes straight to the button without moving the real pointer. It reports no button as held, even
// when used between a press and a release.
void moveTo(QWidget &widget, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget.mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
}

void press(QWidget &widget, const QPoint &pos)
{
    QMouseEvent event(QEvent::MouseButtonPress, pos, widget.mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void release(QWidget &widget, const QPoint &pos)
{
    // Qt reports the buttons still down after the event, so a release names the left button as its
    // cause but lists none as held.
    QMouseEvent event(QEvent::MouseButtonRelease, pos, widget.mapToGlobal(pos), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// The brightest pixel of an area over a black background, scaled to full brightness: the
// colour the text was drawn in, whatever its coverage.
QColor inkColour(const QImage &image, const QRect &area, int *peak = nullptr)
{
    QColor best(Qt::black);
    // Starts below the sum of a black pixel, so that the first pixel of an area is taken even when
    // nothing was drawn there.
    int bestSum = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int sum = c.red() + c.green() + c.blue();
            if (sum > bestSum) {
                bestSum = sum;
                best = c;
            }
        }
    // At least 1, so that an all-black area does not divide by zero. A half-covered green pixel
    // (0, 128, 0) has 128 here and scales to (0, 255, 0). The unscaled figure goes out through
    // peak, as the scaling hides how faint the ink was.
    const int top = std::max({best.red(), best.green(), best.blue(), 1});
    if (peak)
        *peak = top;
    return QColor(best.red() * 255 / top, best.green() * 255 / top, best.blue() * 255 / top);
}

// The 70 per channel absorbs the rounding and blending at glyph edges. The colours told apart in
// these cases differ by 255 in at least one channel, so they cannot be confused.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 70 && qAbs(a.green() - b.green()) <= 70
           && qAbs(a.blue() - b.blue()) <= 70;
}

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background. The black fill therefore stays behind
    // the text, which inkColour needs to find the drawn pixels.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct Fixture
{
    // Shows the button but processes no events, so nothing has been painted when the constructor
    // returns. Cases that click links must get a paint first, because the link areas are recorded
    // while painting.
    Fixture()
        : button(QSize(16, 16), QString(), QString())
    {
        button.SetBaseFont(14, QFont::Normal);
        button.SetLayoutSpacing(6);
        button.SetSegments(agreementRuns());
        button.move(100, 100);
        button.show();
    }
    KiteCheckSegTextButton button;
};

} // namespace

class tst_KiteSegmentTextButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void clickOnRun_data();
    void clickOnRun();
    void pressOnOneLinkReleaseOnAnother();
    void beforeFirstPaintLinksArePlain();
    void quickLinkClicksAllCount();
    void handlerMayReplaceRuns();
    void linkColoursFollowPointer();
    void plainRunColours_data();
    void plainRunColours();
    void sizing_data();
    void sizing();
    void checkDefaults();
};

void tst_KiteSegmentTextButton::initTestCase()
{
    // Runs once before the other cases. The font is looked up by language, so the language has to
    // be set before a button is built or renderFont is called.
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteSegmentTextButton::clickOnRun_data()
{
    QTest::addColumn<int>("run"); // -1: on the checkbox icon
    QTest::addColumn<bool>("hand");
    QTest::addColumn<QString>("href"); // empty: a plain click
    QTest::newRow("first plain run") << 0 << false << QString();
    QTest::newRow("first link") << 1 << true << kTerms;
    QTest::newRow("second plain run") << 2 << false << QString();
    QTest::newRow("second link") << 3 << true << kPrivacy;
    QTest::newRow("checkbox icon") << -1 << false << QString();
}

void tst_KiteSegmentTextButton::clickOnRun()
{
    QFETCH(int, run);
    QFETCH(bool, hand);
    QFETCH(QString, href);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    (void)f.button.grab(); // the hit rectangles come from a paint
    // The point is read from the laid-out children, so icon size and spacing do not have to be
    // repeated here.
    const QPoint at = run >= 0 ? runCentre(f.button, run)
                               : f.button.GetIconLabel()->geometry().center();
    QSignalSpy links(&f.button, &KiteSegmentTextButton::segmentClicked);
    QSignalSpy clicks(&f.button, &QAbstractButton::clicked);

    moveTo(f.button, at);
    // The attribute is set only while the widget has a cursor of its own. Off a link the hand must
    // thus be removed, not replaced by an arrow.
    QCOMPARE(f.button.testAttribute(Qt::WA_SetCursor), hand);
    if (hand)
        QCOMPARE(f.button.cursor().shape(), Qt::PointingHandCursor);
    press(f.button, at);
    release(f.button, at);
    if (href.isEmpty()) {
        QCOMPARE(links.count(), 0);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(f.button.isChecked());
    } else {
        // The link takes the whole click: the signal carries the run's index and target, the
        // button neither clicks nor toggles, and it is not left pressed down.
        QCOMPARE(links.count(), 1);
        QCOMPARE(links.first().at(0).toInt(), run);
        QCOMPARE(links.first().at(1).toString(), href);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!f.button.isChecked());
        QVERIFY(!f.button.isDown());
    }
}

void tst_KiteSegmentTextButton::pressOnOneLinkReleaseOnAnother()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    (void)f.button.grab();
    QSignalSpy links(&f.button, &KiteSegmentTextButton::segmentClicked);
    QSignalSpy clicks(&f.button, &QAbstractButton::clicked);
    press(f.button, runCentre(f.button, 1));
    moveTo(f.button, runCentre(f.button, 3));
    release(f.button, runCentre(f.button, 3));
    // A link fires only when press and release hit the same run. Here they hit two different
    // links, so the pair counts as an ordinary click.
    QCOMPARE(links.count(), 0);
    QCOMPARE(clicks.count(), 1); // released inside the button: the button clicks
    QVERIFY(f.button.isChecked());
}

void tst_KiteSegmentTextButton::beforeFirstPaintLinksArePlain()
{
    Fixture f; // shown and laid out, but no event has been processed, so nothing is painted yet
    QSignalSpy links(&f.button, &KiteSegmentTextButton::segmentClicked);
    QSignalSpy clicks(&f.button, &QAbstractButton::clicked);
    // The text widget already has its place from the layout, so this point can be computed before
    // any paint. The button's own link areas cannot.
    const QPoint onLink = runCentre(f.button, 1);
    press(f.button, onLink);
    release(f.button, onLink);
    QCOMPARE(links.count(), 0);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(f.button.isChecked());

    (void)f.button.grab(); // after a paint the same point is the link
    press(f.button, onLink);
    release(f.button, onLink);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.first().at(1).toString(), kTerms);
    // Still the one click from the first round, and still checked: the link click added no button
    // click and did not toggle the state back.
    QCOMPARE(clicks.count(), 1);
    QVERIFY(f.button.isChecked());
}

void tst_KiteSegmentTextButton::quickLinkClicksAllCount()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    (void)f.button.grab();
    // A minute, far longer than the case takes, so that no click here can fall outside it by
    // chance.
    f.button.SetClickCooldown(60000); // the second click falls inside the cooldown
    QSignalSpy links(&f.button, &KiteSegmentTextButton::segmentClicked);
    QSignalSpy clicks(&f.button, &QAbstractButton::clicked);
    for (int i = 0; i < 2; ++i) {
        press(f.button, runCentre(f.button, 1));
        release(f.button, runCentre(f.button, 1));
    }
    QCOMPARE(links.count(), 2);
    QCOMPARE(clicks.count(), 0);
    // A plain click inside the cooldown is swallowed as before.
    press(f.button, runCentre(f.button, 0));
    // No plain click has happened before this one, so the cooldown is already running after the
    // link clicks even though it does not hold those back.
    release(f.button, runCentre(f.button, 0));
    QCOMPARE(clicks.count(), 0);
}

// A handler that replaces the runs (say, to mark a link as visited) must not pull the clicked
// target away from the handlers after it; the address-sanitised run of this test sees any read
// of the runs it dropped.
void tst_KiteSegmentTextButton::handlerMayReplaceRuns()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    (void)f.button.grab();
    KiteSegmentTextButton &button = f.button;
    // Connected first and therefore called first, as Qt calls handlers in the order they were
    // connected. By the time the second one reads its arguments, the clicked run is gone from the
    // button.
    connect(&button, &KiteSegmentTextButton::segmentClicked, &button, [&button] {
        button.SetSegments({{QStringLiteral("Opened"), QColor(), QFont(), QString()}});
    });
    QList<QPair<int, QString>> seen; // by the handler that runs second
    connect(&button, &KiteSegmentTextButton::segmentClicked, &button,
            [&seen](int index, const QString &href) { seen.append({index, QString(href)}); });
    press(button, runCentre(button, 1));
    release(button, runCentre(button, 1));
    // The second handler must still receive the original index and target, while the button keeps
    // only the single replacement run.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().first, 1);
    QCOMPARE(seen.first().second, kTerms);
    QCOMPARE(button.Segments().size(), 1);
}

void tst_KiteSegmentTextButton::linkColoursFollowPointer()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    // In this order the colours apply at rest, under the pointer and while pressed: green,
    // magenta, yellow. Plain runs ignore them, so run 0 stays white and run 2 keeps its own red.
    f.button.SetLinkTextColorParams(QStringLiteral("#00FF00"), QStringLiteral("#FF00FF"),
                                    QStringLiteral("#FFFF00"));
    QImage image = render(f.button);
    QVERIFY(near(inkColour(image, runRect(f.button, 1)), QColor(0, 255, 0)));
    QVERIFY(near(inkColour(image, runRect(f.button, 3)), QColor(0, 255, 0)));
    QVERIFY(near(inkColour(image, runRect(f.button, 0)), QColor(255, 255, 255)));
    QVERIFY(near(inkColour(image, runRect(f.button, 2)), QColor(255, 0, 0)));

    // Only the run under the pointer may change; the other link is checked to stay green.
    moveTo(f.button, runCentre(f.button, 1));
    image = render(f.button);
    QVERIFY(near(inkColour(image, runRect(f.button, 1)), QColor(255, 0, 255)));
    QVERIFY(near(inkColour(image, runRect(f.button, 3)), QColor(0, 255, 0)));

    press(f.button, runCentre(f.button, 1));
    image = render(f.button);
    QVERIFY(near(inkColour(image, runRect(f.button, 1)), QColor(255, 255, 0)));
    release(f.button, runCentre(f.button, 1));

    // Sent by hand because the real pointer never entered the button. Without it run 1 would still
    // count as hovered.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f.button, &leave);
    image = render(f.button);
    QVERIFY(near(inkColour(image, runRect(f.button, 1)), QColor(0, 255, 0)));
}

void tst_KiteSegmentTextButton::plainRunColours_data()
{
    QTest::addColumn<QString>("textColour");
    QTest::addColumn<int>("peakAtMost");
    QTest::addColumn<int>("peakAtLeast");
    QTest::newRow("no text colour: white") << QString() << 255 << 200;
    // The leading 80 is the alpha in Qt's #AARRGGBB form, 128 of 255. Over black, white then peaks
    // near 128, so the limit of 140 rules out opaque ink. The lower bound is loose because thin
    // strokes may not cover a pixel fully.
    QTest::newRow("semi-transparent white") << QStringLiteral("#80FFFFFF") << 140 << 60;
}

void tst_KiteSegmentTextButton::plainRunColours()
{
    QFETCH(QString, textColour);
    QFETCH(int, peakAtMost);
    QFETCH(int, peakAtLeast);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.button));
    if (!textColour.isEmpty())
        f.button.SetTextColorParams(textColour);
    // The one text colour must serve both states, so checking the button may change neither the
    // hue nor the strength of the plain text.
    for (bool checked : {false, true}) {
        f.button.setChecked(checked);
        int peak = 0;
        const QImage image = render(f.button);
        // inkColour scales its result, so faint and opaque white both pass this comparison. The
        // peak is what tells them apart in the next check.
        QVERIFY(near(inkColour(image, runRect(f.button, 0), &peak), QColor(Qt::white)));
        QVERIFY2(peak <= peakAtMost && peak >= peakAtLeast, qPrintable(QString::number(peak)));
        QVERIFY(near(inkColour(image, runRect(f.button, 2)), QColor(Qt::red))); // its own
    }
}

void tst_KiteSegmentTextButton::sizing_data()
{
    QTest::addColumn<int>("maxWidth"); // 0: none
    QTest::addColumn<bool>("oddTotal");
    QTest::newRow("odd width made even") << 0 << true;
    QTest::newRow("even width kept") << 0 << false;
    QTest::newRow("bounded to 100") << 100 << false;
}

void tst_KiteSegmentTextButton::sizing()
{
    QFETCH(int, maxWidth);
    QFETCH(bool, oddTotal);
    const QFontMetrics metrics(renderFont());
    int line = 0;
    for (const KiteTextSegment &run : agreementRuns())
        line += metrics.horizontalAdvance(run.text_);
    // Picks a left margin of 0 or 1 so that the total has the wanted parity whatever the font
    // measures. For an odd total, a line of 301 gets 0 and stays 301, while a line of 300 gets 1
    // and becomes 301.
    const int left = (line % 2 == 1) == oddTotal ? 0 : 1;
    KiteSegmentTextButton button;
    button.SetBaseFont(14, QFont::Normal);
    button.SetLayoutMargins(QMargins(left, 2, 0, 2));
    if (maxWidth)
        button.SetMaxWidth(maxWidth);
    button.SetSegments(agreementRuns());
    const int total = left + line;
    QCOMPARE(total % 2 == 1, oddTotal);
    // An odd total grows by one pixel, 301 to 302, and an even one is kept. With a bound the width
    // is exactly the bound, as the text is expected to be wider than that.
    QCOMPARE(button.width(), maxWidth ? maxWidth : total + (oddTotal ? 1 : 0));
    // One line of text plus the top and bottom margins of 2 each.
    QCOMPARE(button.height(), metrics.height() + 4);
    QCOMPARE(button.sizeHint(), button.size());
    button.ClearSegments();
    // Even width applies without text too: a left margin of 1 gives a width of 2, and a margin of
    // 0 gives 0.
    QCOMPARE(button.size(), QSize(left % 2 ? left + 1 : left, 4)); // the margins alone
}

void tst_KiteSegmentTextButton::checkDefaults()
{
    // The braces matter: with parentheses this line would declare a function instead of a button.
    KiteCheckSegTextButton button{QSize(), QString(), QString()};
    QVERIFY(button.isCheckable());
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    // The button is never shown here, so isVisible would be false for any child. isVisibleTo asks
    // whether the icon would appear along with the button.
    QVERIFY(button.GetIconLabel()->isVisibleTo(&button));
    QCOMPARE(button.GetIconLabel()->GetBaseIconSize(), QSize(16, 16));
    QVERIFY(!button.GetIconLabel()->GetIconImage().isNull());
    // Kept as a separate QImage, whose comparison looks at the pixels, so the check after
    // setChecked proves that the picture itself changed.
    const QImage unchecked = button.GetIconLabel()->GetIconImage();
    button.setChecked(true);
    QVERIFY(button.GetIconLabel()->GetIconImage() != unchecked);
}

QTEST_MAIN(tst_KiteSegmentTextButton)
#include "tst_kitesegmenttextbutton.moc"
