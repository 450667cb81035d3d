// Renders the widgets of the set offscreen, checks a few pixels of each against the colours it
// was given, and writes the pictures to VELDMARK_GALLERY_DIR for a person to look at.
#include "KiteCheckButton.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteLoadingSpinner.h"
#include "KiteProgressBar.h"
#include "KiteShadowFrame.h"
#include "KiteStyleManager.h"
#include "ToastWidget.h"
#include "GalleryShots.h"

#include <QApplication>
#include <QDir>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>

// Adds nothing to QWidget except a meta-object of its own, so metaObject() reports this class name
// at run time. Renaming the class or dropping Q_OBJECT would change that name.
class VeldmakLauncher : public QWidget
{
    Q_OBJECT
};

using namespace kite_components;

using namespace gallery;

// Each test slot builds its own top-level widget on the stack, shows it, waits until it is exposed
// and takes a picture of it. Children made with new belong to that widget and are deleted along
// with it.
class tst_Gallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void labels();
    void frames();
    void progressAndSpinner();
    void shadowFrame();
    void toast();
    void buttons();
};

void tst_Gallery::initTestCase()
{
    // Qt Test calls initTestCase once before the other slots, so the language is set on the shared
    // style manager before any widget here is built.
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_Gallery::labels()
{
    KiteLabel text;
    text.SetBaseFont(16, QFont::Bold);
    text.SetText(QStringLiteral("Veldmark"));
    text.SetBackgroundColorParams(QStringLiteral("#2A2214"));
    text.SetTextColorParams(QStringLiteral("#FFFFFF"));
    text.SetBorderRadiusParams(BorderRadiusParams{6, 6, 6, 6});
    text.SetContentsPaddings(12, 6, 12, 6);
    // The hint is taken after the font, text and paddings are set, so that they can count towards
    // the size.
    text.resize(text.sizeHint());
    text.show();
    QVERIFY(QTest::qWaitForWindowExposed(&text));
    const QImage t = shoot(text, QStringLiteral("label_text"));
    // x = 4 lies inside the 12 px left padding, so no glyph can cover it, and half height is well
    // away from the rounded corners.
    VERIFY_COLOUR(t, 4, t.height() / 2, QColor(0x2A, 0x22, 0x14));
    QCOMPARE(t.pixelColor(0, 0).alpha(), 0); // rounded corner
    // The rectangle is pulled in by the same paddings the label was given, so the search covers
    // just the text area.
    QVERIFY(brightest(t, t.rect().adjusted(12, 6, -12, -6)) > 200); // white glyphs

    KiteLabel icon;
    IconParams params;
    params.icon_path_ = QStringLiteral(":/kite_components/svgs/checked.svg");
    params.size_ = QSize(42, 42);
    params.color_params_ = QStringLiteral("#71FF5A");
    icon.SetIconParams(params);
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    const QImage i = shoot(icon, QStringLiteral("label_icon"));
    // The label is never resized here, so it has to take its size from size_. The picture is in
    // device pixels, hence the ratio.
    QCOMPARE(i.size(), QSize(42, 42) * icon.devicePixelRatio());
    VERIFY_COLOUR(i, i.width() / 2, 1, QColor(0x71, 0xFF, 0x5A)); // the ring, recoloured
}

void tst_Gallery::frames()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    board.resize(360, 150);
    auto *surface = new KiteFrame(&board);
    surface->setGeometry(10, 10, 160, 100);
    surface->SetBackgroundColorParams(QStringLiteral("#303030"));
    surface->SetBorderRadius(BorderRadiusParams{12, 12, 12, 12});
    surface->SetBorderColorParams(QStringLiteral("#E8BF68"));
    surface->SetBorderWidth(2);
    auto *dimmed = new KiteFrame(&board);
    dimmed->setGeometry(190, 10, 160, 100);
    dimmed->SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    dimmed->PushMaskLayer(QString());
    auto *line = new KiteLineFrame(&board);
    line->setGeometry(10, 130, 340, 2);
    line->SetLineWidth(2);
    line->SetColorParams(QStringLiteral("#FF0000"));
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage b = shoot(board, QStringLiteral("frames"));
    // The surface starts at (10, 10) and is 160 x 100, so this is its centre; (90, 10) in the next
    // check is the middle of its top edge.
    VERIFY_COLOUR(b, 90, 60, QColor(0x30, 0x30, 0x30));
    VERIFY_COLOUR(b, 90, 10, QColor(0xE8, 0xBF, 0x68));    // the border overlay
    // The corner arc has its centre at (22, 22) and a radius of 12. This pixel is nearly 15 px
    // from that centre, so the white board must show through.
    VERIFY_COLOUR(b, 11, 11, QColor(0xFF, 0xFF, 0xFF));    // outside the rounded corner
    // The layer leaves 1 - 0x99 / 255 = 0.4 of the white, and 255 * 0.4 = 102.
    VERIFY_COLOUR(b, 270, 60, QColor(102, 102, 102));      // white under a #99000000 layer
    // The line runs from the top-left to the bottom-right corner of its 2 px tall frame.
    int reddest = 255;
    // Red over white lowers the green channel from 255, so the smallest green in the column marks
    // the reddest pixel. Column 180 is the middle of the line's frame, where the diagonal passes
    // between rows 130 and 131; two rows of margin on either side are searched as well.
    for (int y = 128; y <= 133; ++y)
        reddest = std::min(reddest, b.pixelColor(180, y).green());
    QVERIFY(reddest < 160); // a 1 px antialiased line covers parts of two rows
    // Row 128 lies two rows above the line's frame and must stay untouched.
    QCOMPARE(b.pixelColor(180, 128).rgb(), QColor(Qt::white).rgb());
}

void tst_Gallery::progressAndSpinner()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *layout = new QVBoxLayout(&board);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *bar = new KiteProgressBar(&board);
    bar->setFixedHeight(20);
    bar->SetBackgroundColorParams(QStringLiteral("#404040"));
    bar->SetChunkColorParams(QStringLiteral("#FED171"));
    bar->SetBorderRadius(10);
    bar->SetTextVisible(true);
    bar->SetValue(60);
    layout->addWidget(bar);
    auto *spinner = new KiteLoadingSpinner(&board);
    // Given an alignment, the layout centres the spinner instead of stretching it across the row.
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    board.resize(300, 120);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage image = shoot(board, QStringLiteral("progress_spinner"));
    // The bar is a direct child of the board, so its geometry is already in the board's
    // coordinates. It is read after the board is shown, when the layout has placed the children.
    const QRect barRect = bar->geometry();
    // With the value at 60, a point a fifth of the way along lies in the filled part and one at
    // nine tenths lies past its end. Both keep clear of the middle of the bar.
    VERIFY_COLOUR(image, barRect.left() + barRect.width() / 5, barRect.center().y(), QColor(0xFE, 0xD1, 0x71));
    VERIFY_COLOUR(image, barRect.left() + barRect.width() * 9 / 10, barRect.center().y(), QColor(0x40, 0x40, 0x40));
    const QRect spin = spinner->geometry();
    QVERIFY(brightest(image, spin) > 200);                        // white spokes
    // The board's own colour at the centre shows that the spokes leave the hub open and that the
    // spinner paints no background. Neither spinner check depends on the angle the animation has
    // reached.
    VERIFY_COLOUR(image, spin.center().x(), spin.center().y(), QColor(0x15, 0x15, 0x15)); // hub
}

void tst_Gallery::shadowFrame()
{
    KiteShadowFrame frame(QStringLiteral("gallery"));
    frame.SetBackgroundColorParams(QStringLiteral("#F4F4F4"));
    frame.SetContentFrameBorderColorParams(QStringLiteral("#30000000"));
    frame.ResizeContentSize(240, 140);
    frame.Move(50, 50);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QImage image = shoot(frame, QStringLiteral("shadow_frame"));
    // The content is 240 x 140, and the shadow adds 8 px on every side: 240 + 16 = 256 and 140 +
    // 16 = 156.
    QCOMPARE(image.size(), QSize(256, 156) * frame.devicePixelRatio());
    VERIFY_COLOUR(image, 128, 78, QColor(0xF4, 0xF4, 0xF4));
    // Row 6 is inside the 8 px band, two rows away from the content. It must be tinted but faint,
    // and the last check wants it stronger than row 1, so the shadow fades outwards.
    const QColor band = image.pixelColor(128, 6);
    QVERIFY(band.alpha() > 0 && band.alpha() < 60);
    QVERIFY(image.pixelColor(128, 6).alpha() > image.pixelColor(128, 1).alpha());
}

void tst_Gallery::toast()
{
    VeldmakLauncher main;
    main.setGeometry(0, 0, 500, 300);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    ToastWidget *toast = ToastWidget::instance(&main);
    toast->showTip(QStringLiteral("Download complete"), ToastWidget::Success, 0);
    // This takes the first animation found below the toast, so a second QPropertyAnimation there
    // could make the wait below watch the wrong one.
    QPropertyAnimation *fade = toast->findChild<QPropertyAnimation *>();
    QVERIFY(fade);
    // QTRY_COMPARE keeps the event loop running while it waits. A picture taken during the fade
    // would show colours that are only partly opaque.
    QTRY_COMPARE(fade->state(), QAbstractAnimation::Stopped);
    const QImage image = shoot(*toast, QStringLiteral("toast"));
    VERIFY_COLOUR(image, 20, image.height() / 2, QColor(0x15, 0x15, 0x15));
    VERIFY_COLOUR_WITHIN(image, image.width() / 2, 1, QColor(0x30, 0x30, 0x30), 40); // the outline
    KiteLabel *dot = nullptr;
    // The search goes through the whole tree below the toast and picks out the label that shows an
    // icon, since the text may be a KiteLabel too.
    for (KiteLabel *label : toast->findChildren<KiteLabel *>()) {
        if (label->IsIcon())
            dot = label;
    }
    QVERIFY(dot && dot->isVisible());
    // geometry() is relative to the label's parent, so this is a point of the toast's picture only
    // while the label is a direct child of the toast.
    const QPoint centre = dot->geometry().center() * toast->devicePixelRatio();
    VERIFY_COLOUR_WITHIN(image, centre.x(), centre.y(), QColor(0x71, 0xFF, 0x5A), 30);
    toast->hideToast();
}

void tst_Gallery::buttons()
{
    KiteFrame board;
    board.SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    board.resize(320, 60);
    auto *play = new KiteIconTextButton(&board);
    play->SetBaseFont(16, QFont::Bold);
    play->SetLayoutMargins(QMargins(16, 8, 16, 8));
    // The first colour of the list is the top of the gradient, which the pixel check below relies
    // on.
    play->SetBackgroundGradientParams(QStringLiteral("#E8BF68;#B8862E"));
    play->SetTextColorParams(QStringLiteral("#2A2214"));
    play->SetText(QStringLiteral("Play"));
    play->move(10, 10);
    auto *check = new KiteCheckButton(QSize(), QString(), QString(), &board);
    check->SetBaseFont(14, QFont::Normal);
    check->SetLayoutSpacing(6);
    check->SetTextColorParams(QStringLiteral("#303030"));
    check->SetText(QStringLiteral("Remember me"));
    // The ticked box is there for the saved picture; the pixel checks below look at the play
    // button and the board.
    check->setChecked(true);
    check->move(150, 20);
    board.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board));
    const QImage b = shoot(board, QStringLiteral("buttons"));
    // The button starts at y = 10, so this is its second row, where the blend has barely left the
    // first colour; the tolerance covers that step. The 8 px top margin keeps the text away from
    // this row.
    VERIFY_COLOUR_WITHIN(b, 10 + play->width() / 2, 11, QColor(0xE8, 0xBF, 0x68), 12); // gradient top
    VERIFY_COLOUR(b, 5, 5, QColor(0xFF, 0xFF, 0xFF));                  // outside the button
}

QTEST_MAIN(tst_Gallery)
#include "tst_gallery.moc"
