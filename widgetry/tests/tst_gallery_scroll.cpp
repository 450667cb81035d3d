// Renders the scroll area with its overlay bars and the menu offscreen, checks a few pixels of
// each against the colours they were given, and writes the pictures to VELDMARK_GALLERY_DIR.
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteMenu.h"
#include "KiteScrollArea.h"
#include "KiteScrollBar.h"
#include "KiteStyleManager.h"
#include "GalleryShots.h"
#include "TrayMenuStyle.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>

using namespace kite_components;
using namespace gallery;

// Each test builds its own area or menu, and the menu tests put the hovered look on with a sent
// event or an active action, so the result does not depend on where a real pointer is.
class tst_GalleryScroll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scrollArea();
    void chromeBackground();
    void menuWithCustomItems();
    void menuWithActions();
};

// Runs once before the tests, so the widgets they create all start out under the same language.
void tst_GalleryScroll::initTestCase()
{
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// The 900 x 600 content overflows the 300 x 200 area both ways, so both bars appear. Handle,
// groove and content are sampled first, then the pointer's entry is simulated and the handle is
// sampled again.
void tst_GalleryScroll::scrollArea()
{
    KiteScrollArea area;
    area.SetChromeBackgroundColorParams(QStringLiteral("#151515"));
    area.SetScrollBarBackgroundColorParams(QStringLiteral("#404040"));
    area.SetScrollBarHandleColorParams(QStringLiteral("#E8BF68"));
    area.SetScrollBarHandleHoverColorParams(QStringLiteral("#FED171"));
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new KiteFrame;
    content->SetBackgroundColorParams(QStringLiteral("#2A2214"));
    content->resize(900, 600);
    area.setWidget(content);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Moves the vertical handle away from the top, where it could cover the groove point sampled
    // at 4, 4.
    area.verticalScrollBar()->setValue(200);
    KiteScrollBar *vertical = nullptr;
    // Looked up by type, because verticalScrollBar returns a plain QScrollBar, which has no
    // HandleRect. The orientation tells the two bars apart.
    for (KiteScrollBar *bar : area.findChildren<KiteScrollBar *>()) {
        if (bar->orientation() == Qt::Vertical)
            vertical = bar;
    }
    QVERIFY(vertical);
    const QImage image = shoot(area, QStringLiteral("scroll_area"));
    const qreal dpr = area.devicePixelRatio();
    // The centre of the handle in the bar's coordinates, mapped to the area and scaled to device
    // pixels. The point is used again for the hover picture, since entering the bar does not
    // scroll it.
    const QPoint handle = vertical->mapTo(&area, vertical->HandleRect().center()) * dpr;
    VERIFY_COLOUR(image, handle.x(), handle.y(), QColor(0xE8, 0xBF, 0x68));
    const QPoint groove = vertical->mapTo(&area, QPoint(4, 4)) * dpr;
    VERIFY_COLOUR(image, groove.x(), groove.y(), QColor(0x40, 0x40, 0x40));
    VERIFY_COLOUR(image, 100 * dpr, 100 * dpr, QColor(0x2A, 0x22, 0x14)); // content under it
    // Four pixels from the right edge the content's colour is expected, which means the bar lies
    // over the content and stands a little off the edge.
    VERIFY_COLOUR(image, 296 * dpr, 100 * dpr, QColor(0x2A, 0x22, 0x14)); // the offset band
    const QPoint bottom = QPoint(150, 194) * dpr;                         // horizontal bar
    VERIFY_COLOUR(image, bottom.x(), bottom.y(), QColor(0x40, 0x40, 0x40));
    // The horizontal value is still 0, so its handle is at the left end: x 20 meets the handle,
    // while x 150 above meets the groove.
    VERIFY_COLOUR(image, 20 * dpr, 194 * dpr, QColor(0xE8, 0xBF, 0x68));

    // The local point is the one inside the bar. sendEvent delivers directly and returns after the
    // bar has handled the event, so the next picture can already show the hover colour.
    QEnterEvent enter(QPointF(4, 4), vertical->mapToGlobal(QPointF(4, 4)),
                      vertical->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(vertical, &enter);
    const QImage hovered = shoot(area, QStringLiteral("scroll_area_hover"));
    VERIFY_COLOUR(hovered, handle.x(), handle.y(), QColor(0xFE, 0xD1, 0x71));
}

// The 100 x 80 content is smaller than the 200 x 150 area, so the point 150, 120 lies beside it
// and must show the chrome colour, while 50, 40 is the middle of the content.
void tst_GalleryScroll::chromeBackground()
{
    KiteScrollArea area;
    area.SetChromeBackgroundColorParams(QStringLiteral("#7A1F1F"));
    auto *content = new KiteFrame;
    content->SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    content->resize(100, 80);
    area.setWidget(content);
    area.resize(200, 150);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    const QImage image = shoot(area, QStringLiteral("scroll_area_chrome"));
    const qreal dpr = area.devicePixelRatio();
    VERIFY_COLOUR(image, 50 * dpr, 40 * dpr, QColor(0xFF, 0xFF, 0xFF));
    VERIFY_COLOUR(image, 150 * dpr, 120 * dpr, QColor(0x7A, 0x1F, 0x1F)); // beside the content
}

// The tray menu's look: rounded, bordered, with two custom items, the second one hovered.
void tst_GalleryScroll::menuWithCustomItems()
{
    KiteMenu menu;
    trayMenuStyle(menu, QStringLiteral("#3A3A3A"));
    menu.EnableAutoWidth(136);
    menu.AddCustomItem(QStringLiteral("Show Window"), QStringLiteral("restoreAction"));
    QWidgetAction *quit = menu.AddCustomItem(QStringLiteral("Quit"), QStringLiteral("quitAction"));
    menu.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // The two short texts are expected to leave the menu at the width passed to EnableAutoWidth.
    QCOMPARE(menu.width(), 136);
    // The hover look belongs to the frame inside the action's widget, so the enter event goes to
    // that frame and not to the menu.
    auto *frame = quit->defaultWidget()->findChild<KiteFrame *>();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), frame->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(frame, &enter);
    const QImage image = shoot(menu, QStringLiteral("menu_custom_items"));
    const qreal dpr = menu.devicePixelRatio();
    // The picture keeps its alpha channel, so the corner can be told from a dark background: it
    // has to be fully transparent.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // outside the rounded corner
    VERIFY_COLOUR(image, image.width() / 2, 0, QColor(0x65, 0x65, 0x65)); // the border
    VERIFY_COLOUR(image, 3 * dpr, image.height() / 2, QColor(0x15, 0x15, 0x15));
    // The hovered item's rectangle in image pixels, used for the background sample near its right
    // end and as the bounds of the count below.
    const QRect hovered(frame->mapTo(&menu, QPoint(0, 0)) * dpr, frame->size() * dpr);
    VERIFY_COLOUR(image, hovered.right() - 4 * dpr, hovered.center().y(), QColor(0x3A, 0x3A, 0x3A));
    int yellow = 0;
    for (int y = hovered.top(); y <= hovered.bottom(); ++y)
        for (int x = hovered.left(); x <= hovered.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A yellow such as #FED171, which is 254, 209, 113, passes. The item's background at
            // 58 in each channel fails on red, and white fails on blue.
            if (c.red() > 200 && c.green() > 160 && c.blue() < 150)
                ++yellow;
        }
    // A handful of pixels is enough: antialiasing blends most of a thin stroke with the
    // background, so a higher count would depend on the font.
    QVERIFY(yellow > 5); // the hovered text colour
}

// Ordinary actions take their look from the generated style sheet.
void tst_GalleryScroll::menuWithActions()
{
    // The trailing flag is false on these setters and true on SetItemFontSize, which closes the
    // run; keep that call last when adding another.
    KiteMenu menu;
    menu.EnableCustomBackground(true);
    menu.SetBackgroundColorParams(QStringLiteral("#202020"), false);
    menu.SetItemBackgroundColorParams(QStringLiteral("#303030"), false);
    menu.SetItemTextColorParams(QStringLiteral("#FFFFFF"), false);
    menu.SetItemBackgroundColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), false);
    menu.SetItemTextColorParams(KiteMenu::Hover, QStringLiteral("#151515"), false);
    menu.SetItemMargins(QMargins(4, 0, 4, 0), false);
    menu.SetItemSpacing(4, false);
    menu.SetItemFixedHeight(28, false);
    menu.SetItemFontSize(14, true);
    menu.addAction(QStringLiteral("Switch Account"));
    QAction *logout = menu.addAction(QStringLiteral("Log Out"));
    menu.setFixedWidth(160);
    menu.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Makes the action the current one without any pointer, which gives it the Hover colours.
    menu.setActiveAction(logout);
    const QImage image = shoot(menu, QStringLiteral("menu_actions"));
    const qreal dpr = menu.devicePixelRatio();
    // actionGeometry answers in the menu's logical coordinates, so the points taken from it are
    // scaled by the ratio below.
    const QRect item = menu.actionGeometry(logout);
    const QRect first = menu.actionGeometry(menu.actions().first());
    // The item margin is 4 px at the left, so x 2 is still the menu's own background.
    VERIFY_COLOUR(image, 2 * dpr, first.center().y() * dpr, QColor(0x20, 0x20, 0x20)); // margin
    // Eight pixels in from the right edge is past the 4 px margin and clear of the short text, so
    // the item's background is what gets sampled.
    VERIFY_COLOUR(image, (first.right() - 8) * dpr, first.center().y() * dpr,
                  QColor(0x30, 0x30, 0x30));
    // The same place in the active row, which must have changed from #303030 to the Hover
    // background.
    VERIFY_COLOUR(image, (item.right() - 8) * dpr, item.center().y() * dpr,
                  QColor(0xFE, 0xD1, 0x71));
}

QTEST_MAIN(tst_GalleryScroll)
#include "tst_gallery_scroll.moc"
