/*
 * Paints line edits into off-screen images and checks single pixels, pixel counts or the rightmost
 * painted column, which covers background, border and placeholder. The images start transparent,
 * so an alpha of zero means the edit left that pixel alone. The last two tests need a shown window
 * instead: one reads the style state with and without focus, the other sends mouse and key events
 * to the inner widgets of the icon edit and counts the signals it passes on. The style manager's
 * language is set once, before the tests run.
 */
#include "KiteIconButton.h"
#include "KiteIconLineEdit.h"
#include "KiteLineEditOld.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyleOptionFrame>
#include <QTest>

using namespace kite_components;

namespace {

// Renders only what the edit paints itself, over transparent pixels.
QImage paintOf(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone drops the default DrawWindowBackground flag; with it the palette
    // background would fill the image and hide which pixels the edit painted.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int countNear(const QImage &image, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels are skipped by the alpha test. The tolerance holds for each
            // channel separately: for cyan and 40, (30, 230, 255) counts but (50, 255, 255) does
            // not.
            if (c.alpha() > 200 && qAbs(c.red() - colour.red()) <= tolerance
                && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// Returns the largest x with any alpha at all, however faint, or -1 when nothing was painted.
int inkRight(const QImage &image)
{
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                right = std::max(right, x);
    return right;
}

// initStyleOption() is protected in QLineEdit, so a subclass is needed to read the state the edit
// hands to the style.
class OptionProbe : public KiteLineEditOld
{
public:
    using KiteLineEditOld::KiteLineEditOld;
    QStyle::State state() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return option.state;
    }
};

} // namespace

class tst_KiteLineEditOld : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void background_data();
    void background();
    void border_data();
    void border();
    void ownPlaceholderColour();
    void ownPlaceholderAtNormalWeight();
    void longPlaceholderElided();
    void noHoverLookWithoutFocus();
    void iconEditForwards();
};

void tst_KiteLineEditOld::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_KiteLineEditOld::background_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("alpha");
    QTest::newRow("colour") << "#FF0000" << 255;
    QTest::newRow("transparent paints nothing") << "transparent" << 0;
    QTest::newRow("empty paints nothing") << "" << 0;
    // In Qt's #AARRGGBB notation the leading 80 is the alpha, 0x80 = 128.
    QTest::newRow("half alpha") << "#80FF0000" << 128;
}

void tst_KiteLineEditOld::background()
{
    QFETCH(QString, colour);
    QFETCH(int, alpha);
    KiteLineEditOld edit;
    edit.resize(120, 30);
    edit.SetBackgroundColorParams(colour);
    // With radius 6 the centre of pixel (0, 0) lies about 7.8 from the arc's centre at (6, 6), so
    // it is well outside the rounded shape.
    edit.SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    const QImage image = paintOf(edit);
    // The tolerance of 2 leaves room for rounding in premultiplied pixels.
    QVERIFY(qAbs(qAlpha(image.pixel(60, 15)) - alpha) <= 2);
    // The rounded corner stays unpainted.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void tst_KiteLineEditOld::border_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("width 2") << 2 << true;
    QTest::newRow("width 0 draws nothing") << 0 << false;
}

void tst_KiteLineEditOld::border()
{
    QFETCH(int, width);
    QFETCH(bool, drawn);
    KiteLineEditOld edit;
    edit.resize(120, 30);
    edit.SetBorderColorParams(QStringLiteral("#00FF00"));
    edit.SetBorderWidth(width);
    const QImage image = paintOf(edit);
    const QColor green(0, 255, 0);
    // Columns 0 and 1 show that the left border is two pixels thick; 119 and 29 are the last
    // column and row of a 120 x 30 edit.
    for (const QPoint at : {QPoint(0, 15), QPoint(1, 15), QPoint(119, 15), QPoint(60, 0), QPoint(60, 29)}) {
        const QColor c = image.pixelColor(at);
        // Comparing the match with the drawn flag lets one loop serve both rows: at width 0 none
        // of these points may be green.
        QCOMPARE(c.alpha() == 255 && c.green() == 255 && c.red() == 0, drawn);
    }
    // Column 3 is past a border of width 2, and no background was set, so it must stay clear in
    // both rows.
    QCOMPARE(qAlpha(image.pixel(3, 15)), 0);
}

void tst_KiteLineEditOld::ownPlaceholderColour()
{
    KiteLineEditOld edit;
    edit.resize(160, 30);
    edit.SetBaseFont(14, QFont::Normal);
    edit.setPlaceholderText(QStringLiteral("Account"));
    const QColor cyan(0, 255, 255);
    // Taken before a placeholder colour is set, as the control: there is ink but no cyan, so cyan
    // found later can only come from the edit's own placeholder.
    const QImage qtOwn = paintOf(edit);
    QVERIFY(inkRight(qtOwn) >= 0); // Qt draws its placeholder
    QCOMPARE(countNear(qtOwn, cyan, 40), 0);

    edit.SetPlaceholderColorParams(QStringLiteral("#00FFFF"));
    const QImage own = paintOf(edit);
    QVERIFY(countNear(own, cyan, 40) > 5);
    edit.setText(QStringLiteral("x"));
    QCOMPARE(countNear(paintOf(edit), cyan, 40), 0);
}

void tst_KiteLineEditOld::ownPlaceholderAtNormalWeight()
{
    KiteLineEditOld normal;
    KiteLineEditOld bold;
    for (KiteLineEditOld *edit : {&normal, &bold}) {
        edit->resize(160, 30);
        edit->setPlaceholderText(QStringLiteral("Password"));
        edit->SetPlaceholderColorParams(QStringLiteral("#FFFFFF"));
    }
    // The fonts are set after the placeholder colour, so a later bold base font must not carry
    // over to the placeholder. Bold glyphs would normally end further right, which is why equal
    // right edges are the test.
    normal.SetBaseFont(14, QFont::Normal);
    bold.SetBaseFont(14, QFont::Bold);
    QCOMPARE(inkRight(paintOf(bold)), inkRight(paintOf(normal)));
}

void tst_KiteLineEditOld::longPlaceholderElided()
{
    KiteLineEditOld edit;
    edit.resize(100, 30);
    edit.SetBaseFont(14, QFont::Normal);
    edit.setPlaceholderText(QStringLiteral("A placeholder far too long for a narrow edit field"));
    edit.SetPlaceholderColorParams(QStringLiteral("#FFFFFF"));
    const int right = inkRight(paintOf(edit));
    // The first check rules out a placeholder that is missing or cut very short. The second wants
    // the last ink at column 96 or less, which keeps the three rightmost columns free.
    QVERIFY(right > 50);
    QVERIFY2(right < 100 - 3, qPrintable(QString::number(right)));
}

void tst_KiteLineEditOld::noHoverLookWithoutFocus()
{
    QWidget top;
    auto *edit = new OptionProbe(&top);
    top.show();
    top.activateWindow();
    // hasFocus() is true only in an active window, so the focus checks below depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&top));
    // QStyleOption takes State_MouseOver from this attribute, so setting it by hand stands in for
    // a real pointer over the edit.
    edit->setAttribute(Qt::WA_UnderMouse);
    edit->clearFocus();
    QVERIFY(!(edit->state() & QStyle::State_MouseOver));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(edit->state() & QStyle::State_MouseOver);
}

void tst_KiteLineEditOld::iconEditForwards()
{
    QWidget top;
    auto *edit = new KiteIconLineEdit(&top);
    edit->resize(200, 30);
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/kite_components/svgs/edit_clear.svg");
    icon.size_ = QSize(20, 20);
    edit->SetIconParams(icon);
    edit->SetIconSize(QSize(20, 20));
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // Polled, because the size may be applied only once the layout has run after the show.
    QTRY_COMPARE(edit->GetIconButton()->size(), QSize(20, 20));

    QSignalSpy clicked(edit, &KiteIconLineEdit::iconClicked);
    QTest::mouseClick(edit->GetIconButton(), Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    QSignalSpy changed(edit, &KiteIconLineEdit::textChanged);
    QSignalSpy edited(edit, &KiteIconLineEdit::textEdited);
    QTest::keyClicks(edit->GetLineEdit(), QStringLiteral("ab"));
    // Two keys give two signals of each kind, and the last one carries the whole text "ab", not
    // just the new letter.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.last().at(0).toString(), QStringLiteral("ab"));
    QCOMPARE(edit->text(), QStringLiteral("ab"));
}

QTEST_MAIN(tst_KiteLineEditOld)
#include "tst_kitelineeditold.moc"
