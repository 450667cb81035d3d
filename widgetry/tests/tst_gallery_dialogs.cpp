// Renders the window, the dialogs and the information dialogs offscreen, checks a few pixels of
// each against the colours they were given, and writes the pictures to VELDMARK_GALLERY_DIR.
#include "KiteBlockingDialog.h"
#include "KiteDialog.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteMiddleInformationDialog.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "GalleryShots.h"

#include <QApplication>
#include <QTest>

using namespace kite_components;
using namespace gallery;

namespace {

// A point of a child in the picture of its window, a few pixels in from its left edge.
QPoint inPicture(QWidget &window, QWidget *child, int dx, int dy)
{
    // mapTo needs the window to be an ancestor of the child. Its result counts from the window's
    // outer corner, shadow band included, and is then turned into device pixels: a child at (20,
    // 300) asked for (6, 16) gives (26, 316), or (52, 632) at a ratio of 2.
    return child->mapTo(&window, QPoint(dx, dy)) * window.devicePixelRatio();
}

} // namespace

// Every slot makes its own top-level window on the stack, so nothing carries over from one to the
// next except the language set in initTestCase.
class tst_GalleryDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void dimmedWindow();
    void dialog();
    void smallInformationDialog();
    void smallBlockingInformationDialog();
    void middleInformationDialog();
};

void tst_GalleryDialogs::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_GalleryDialogs::window()
{
    KiteWindow window(QStringLiteral("gallery_window"));
    window.SetTitleText(QStringLiteral("Veldmark"));
    window.SetTipButtonVisible(true);
    window.SetBackgroundColorParams(QStringLiteral("#1B1B1B"));
    window.SetContentFixedSize(420, 260);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = shoot(window, QStringLiteral("kite_window"));
    // The fixed size covers the content only. The shadow adds 8 px on each side, so 420 x 260
    // becomes 436 x 276.
    QCOMPARE(image.size(), QSize(436, 276) * window.devicePixelRatio());
    // 218 is half of the 436 px width, and 180 is far enough down to be below the title.
    VERIFY_COLOUR(image, 218 * window.devicePixelRatio(), 180 * window.devicePixelRatio(),
                  QColor(0x1B, 0x1B, 0x1B));
    QVERIFY(image.pixelColor(2, 2).alpha() < 60); // the shadow band
    // The close button's cross is drawn in translucent white over the dark title.
    const QRect close(inPicture(window, window.GetCloseButton(), 0, 0),
                      window.GetCloseButton()->size() * window.devicePixelRatio());
    // A button that drew nothing would leave the dark background, which is around 0x1B, so
    // anything above 0x50 has to come from the cross. Full white is not expected, because the
    // cross is translucent.
    QVERIFY(brightest(image, close) > 0x50);
}

void tst_GalleryDialogs::dimmedWindow()
{
    KiteWindow parent(QStringLiteral("gallery_parent"));
    parent.SetTitleText(QStringLiteral("Launcher"));
    parent.SetBackgroundColorParams(QStringLiteral("#E0E0E0"));
    parent.SetContentFixedSize(420, 260);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // The child is declared after its parent, so it is destroyed first. In the other order the
    // parent could try to delete a child that lives on the stack.
    KiteDialog child(QStringLiteral("gallery_child"), &parent);
    // This is switched on before show(), because showing the child is what brings up the parent's
    // mask.
    child.SetParentWindowMaskAutoShowOrHide(true);
    child.show();
    // The picture is of the parent, as the mask is drawn there and not in the child.
    const QImage image = shoot(parent, QStringLiteral("kite_window_dimmed"));
    // #E0E0E0 under #99000000: 0xE0 * (1 - 0x99 / 255) = 0x5A.
    VERIFY_COLOUR_WITHIN(image, 218 * parent.devicePixelRatio(), 180 * parent.devicePixelRatio(),
                         QColor(0x5A, 0x5A, 0x5A), 4);
}

void tst_GalleryDialogs::dialog()
{
    // The dialog is opened with show(), which returns at once, so the test can go on to take the
    // picture and leave the scope without anyone pressing a button.
    KiteBlockingDialog dialog(QStringLiteral("gallery_dialog"), nullptr, true);
    dialog.SetTitleText(QStringLiteral("Repair the game"));
    dialog.SetBackgroundColorParams(QStringLiteral("#1B1B1B"));
    dialog.SetButtonYesText(QStringLiteral("Repair"));
    dialog.SetButtonNoText(QStringLiteral("Cancel"));
    // The content frame is empty, so it is given a height to leave some body between the title and
    // the buttons.
    dialog.GetDialogContentFrame()->setFixedHeight(120);
    dialog.SetContentFixedWidth(460);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = shoot(dialog, QStringLiteral("kite_dialog"));
    KiteIconTextButton *yes = dialog.GetDefaultButtonYes();
    // The Yes gradient runs from #FED171 at the top to #FFE1A0 at the bottom.
    VERIFY_COLOUR_WITHIN(image, inPicture(dialog, yes, 20, 4).x(),
                         inPicture(dialog, yes, 20, 4).y(), QColor(0xFE, 0xD3, 0x75), 8);
    // Four pixels above the bottom edge the blend is not quite finished, so the expected blue is
    // 0x9E and not the final 0xA0. In the check above, the blue has likewise moved from 0x71 to
    // 0x75. 20 px from the left keeps clear of the button's corners.
    VERIFY_COLOUR_WITHIN(image, inPicture(dialog, yes, 20, yes->height() - 4).x(),
                         inPicture(dialog, yes, 20, yes->height() - 4).y(),
                         QColor(0xFF, 0xE0, 0x9E), 8);
    // x() is relative to the parent, so this comparison means something only while both buttons
    // sit in the same parent. No is expected on the left.
    QVERIFY(dialog.GetDefaultButtonNo()->x() < yes->x());
}

void tst_GalleryDialogs::smallInformationDialog()
{
    KiteSmallInformationDialog dialog(QStringLiteral("gallery_small"));
    dialog.SetTitleText(QStringLiteral("Notice"));
    // The text is put together from three pieces. The space at the end of the first two separates
    // them from what follows.
    dialog.SetInformationText(QStringLiteral("The download was paused because the disk is full. "));
    dialog.InsertInformationText(QStringLiteral("Free 12 GB "), QStringLiteral("#FFDF84"));
    dialog.InsertInformationAnchor(QStringLiteral("and read more"),
                                   QStringLiteral("https://example.com/help"),
                                   QStringLiteral("#5AB0FF"), true);
    dialog.SetButtonYesText(QStringLiteral("Retry"));
    dialog.SetButtonNoText(QStringLiteral("Cancel"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = shoot(dialog, QStringLiteral("small_information_dialog"));
    // The body is 428 px wide, and the 8 px shadow on both sides makes it 444.
    QCOMPARE(image.width(), 444 * dialog.devicePixelRatio());
    const QPoint title = inPicture(dialog, dialog.GetTitleFrame(), 200, 4);
    // This test sets no colours for the title, body or buttons, so these checks pin the dialog's
    // built-in ones. A change to those defaults has to be made here as well.
    VERIFY_COLOUR(image, title.x(), title.y(), QColor(0x12, 0x12, 0x12));
    const QPoint body = inPicture(dialog, dialog.GetWindowContentFrame(), 6, 6);
    VERIFY_COLOUR(image, body.x(), body.y(), QColor(0x15, 0x15, 0x15));
    // Six pixels in from the left edge the button shows its plain fill, clear of a centred
    // caption.
    const QPoint yes = inPicture(dialog, dialog.GetDefaultButtonYes(), 6, 16);
    VERIFY_COLOUR(image, yes.x(), yes.y(), QColor(0xFF, 0xDF, 0x84));
    const QPoint no = inPicture(dialog, dialog.GetDefaultButtonNo(), 6, 16);
    VERIFY_COLOUR(image, no.x(), no.y(), QColor(0x79, 0x79, 0x79));
}

void tst_GalleryDialogs::smallBlockingInformationDialog()
{
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("gallery_small_blocking"));
    dialog.SetTitleText(QStringLiteral("Update ready"));
    dialog.SetInformationText(QStringLiteral("A new version of the launcher is ready."));
    dialog.SetButtonOkText(QStringLiteral("OK"));
    // The button is hidden before the dialog is shown, so the remaining one is laid out alone.
    dialog.SetButtonCancelVisible(false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = shoot(dialog, QStringLiteral("small_blocking_information_dialog"));
    // One button, centred: 134 px on either side within the 428 px body.
    KiteIconTextButton *ok = dialog.GetDefaultButtonYes();
    // Measured from the content frame, so the shadow band does not count, and in widget units, so
    // no pixel ratio is applied. Margins of 134 on both sides leave 428 - 268 = 160 px for the
    // button.
    QCOMPARE(ok->mapTo(dialog.GetShadowContentFrame(), QPoint(0, 0)).x(), 134);
    const QPoint at = inPicture(dialog, ok, 6, 16);
    VERIFY_COLOUR(image, at.x(), at.y(), QColor(0xFF, 0xDF, 0x84));
}

void tst_GalleryDialogs::middleInformationDialog()
{
    KiteMiddleInformationDialog dialog(QStringLiteral("gallery_middle"));
    dialog.SetTitleText(QStringLiteral("Device check"));
    dialog.SetInformationText(QStringLiteral(
        "Your graphics driver is older than the version the game was tested with. Updating it "
        "is recommended before you play."));
    dialog.SetButtonYesText(QStringLiteral("Update driver"));
    dialog.SetButtonNoText(QStringLiteral("Play anyway"));
    // This changes the look of the No button: the check below expects #171717, whereas the small
    // dialog, which sets no style, has #797979.
    dialog.SetLeftButtonDisplayStyle(LeftButtonDark);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = shoot(dialog, QStringLiteral("middle_information_dialog"));
    const QPoint no = inPicture(dialog, dialog.GetDefaultButtonNo(), 6, 16);
    VERIFY_COLOUR(image, no.x(), no.y(), QColor(0x17, 0x17, 0x17));
    // The body is expected in the same built-in colour as that of the small information dialog.
    const QPoint body = inPicture(dialog, dialog.GetWindowContentFrame(), 6, 6);
    VERIFY_COLOUR(image, body.x(), body.y(), QColor(0x15, 0x15, 0x15));
}

QTEST_MAIN(tst_GalleryDialogs)
#include "tst_gallery_dialogs.moc"
