/*
 * Checks the frame widgets by rendering them into images and reading single pixels, and by
 * comparing the geometry they give to themselves and to their helper widgets. Masks and borders
 * are separate widgets that must follow the frame they belong to, so the tests resize, move, hide
 * and reparent the frame and then look at the helper. The shadow frame is an outer window with a
 * margin around a content frame; its tests convert between the two sizes and positions. Whether
 * that margin exists depends on the shared CompositingWatch, whose answer two tests force and then
 * release again.
 */
#include "CompositingWatch.h"
#include "KiteFrame.h"
#include "KiteLineFrame.h"
#include "KiteShadowFrame.h"
#include "KiteStackedWidget.h"
#include "WidgetPaint.h"

#include <QApplication>
#include <QLinearGradient>
#include <QTemporaryDir>
#include <QTest>

using namespace kite_components;

namespace {

using widget_paint::paintOf;

// Includes child widgets in the picture, which is needed where the thing under test, such as a
// mask layer, is a child of the frame.
QImage paintWithChildren(QWidget &widget)
{
    return paintOf(widget, QWidget::DrawChildren);
}

// Both ends are the same blue, so a sampled pixel has an exact colour wherever it lies in the
// gradient.
QLinearGradient blueGradient(int height)
{
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, Qt::blue);
    gradient.setColorAt(1, Qt::blue);
    return gradient;
}

// Returns colour and alpha together, so a comparison with an opaque colour also fails if the pixel
// is translucent.
QRgb at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).rgba();
}

} // namespace

class tst_KiteFrames : public QObject
{
    Q_OBJECT

private slots:
    void maskStack();
    void maskVisible();
    void maskPaintsOverFrame();
    void backgroundPrecedence();
    void badImagePathLeavesNothing();
    void backgroundImageFollowsSizeAndPicture();
    void clipMask();
    void border_data();
    void border();
    void borderOverlayFollows();
    void topLevelBorderStaysInside();
    void lineFrame_data();
    void lineFrame();
    void lineShape();
    void stackedBackground();
    void shadowFrameGeometry();
    void shadowFrameFixedWidth();
    void shadowFrameFixedSize();
    void shadowParamsKeepLayout();
    void shadowFramePaintsBand();
    void shellWithoutCompositor_data();
    void shellWithoutCompositor();
    void compositorComingBackRestoresBand();
    void screenChangeRefitsContent_data();
    void screenChangeRefitsContent();
};

// Follows the stack from empty to two layers and back. GetMaskFrame() gives the top layer through
// a guarded pointer that is null when the stack is empty.
void tst_KiteFrames::maskStack()
{
    KiteFrame frame;
    frame.resize(100, 80);
    QVERIFY(!frame.IsMaskVisible());
    QVERIFY(frame.GetMaskFrame().isNull());
    // An empty colour on the first layer selects the default, #99000000.
    frame.PushMaskLayer(QString());
    QCOMPARE(frame.GetMaskFrame()->GetBackgroundColorParams(), QStringLiteral("#99000000"));
    frame.PushMaskLayer(QStringLiteral("#11223344")); // further layers ignore the colour
    QCOMPARE(frame.GetMaskFrame()->GetBackgroundColorParams(), QStringLiteral("#40000000"));
    QCOMPARE(frame.MaskLayerCount(), 2);
    QCOMPARE(frame.GetMaskFrame()->size(), QSize(100, 80));
    frame.show(); // a hidden widget gets its resize events only when shown
    frame.resize(120, 90);
    // The mask must cover the whole frame, so it takes the new size along with it.
    QCOMPARE(frame.GetMaskFrame()->size(), QSize(120, 90));
    frame.PopMaskLayer();
    QCOMPARE(frame.MaskLayerCount(), 1);
    frame.PopMaskLayer();
    QCOMPARE(frame.MaskLayerCount(), 0);
    QVERIFY(frame.GetMaskFrame().isNull());
    frame.PopMaskLayer(); // nothing to pop
    // The stack is empty again, so this counts as a first layer and its colour is used.
    frame.PushMaskLayer(QStringLiteral("#80FF0000"));
    QCOMPARE(frame.GetMaskFrame()->GetBackgroundColorParams(), QStringLiteral("#80FF0000"));
    // Removes the widget without PopMaskLayer(). The count must notice this and not keep an entry
    // for a widget that is gone.
    delete frame.GetMaskFrame().data(); // deleted elsewhere: drops out of the stack
    QCOMPARE(frame.MaskLayerCount(), 0);
}

void tst_KiteFrames::maskVisible()
{
    KiteFrame frame;
    frame.SetMaskVisible(true);
    QCOMPARE(frame.MaskLayerCount(), 1);
    QCOMPARE(frame.GetMaskFrame()->GetBackgroundColorParams(), QStringLiteral("#99000000"));
    frame.SetMaskVisible(true); // already has a layer: none added
    QCOMPARE(frame.MaskLayerCount(), 1);
    frame.PushMaskLayer(QString());
    // Two layers exist at this point, one from SetMaskVisible() and one pushed. Switching the mask
    // off must remove both, not just the top one.
    frame.SetMaskVisible(false);
    QCOMPARE(frame.MaskLayerCount(), 0);
}

void tst_KiteFrames::maskPaintsOverFrame()
{
    KiteFrame frame;
    frame.resize(60, 40);
    frame.SetBackgroundColorParams(QStringLiteral("#FFFFFF"));
    frame.PushMaskLayer(QString());
    const QImage image = paintWithChildren(frame);
    // White under black at 0x99/255: 255 * (1 - 0.6) = 102.
    QVERIFY(qAbs(image.pixelColor(30, 20).red() - 102) <= 1);
}

// Walks one frame through colour, gradient and image in several orders. The last call does not
// simply win: a colour removes an earlier gradient, but a gradient set after a colour does not
// cover it.
void tst_KiteFrames::backgroundPrecedence()
{
    KiteFrame frame;
    frame.resize(40, 40);
    frame.SetBackgroundGradient(blueGradient(40));
    QCOMPARE(at(paintOf(frame), 20, 20), QColor(Qt::blue).rgba());
    frame.SetBackgroundColorParams(QStringLiteral("#FF0000")); // removes the gradient
    QCOMPARE(at(paintOf(frame), 20, 20), QColor(Qt::red).rgba());
    frame.SetBackgroundColorParams(QString());
    QCOMPARE(paintOf(frame).pixelColor(20, 20).alpha(), 0);
    // A gradient set after a colour waits until the colour is "transparent" or empty.
    frame.SetBackgroundColorParams(QStringLiteral("#00FF00"));
    frame.SetBackgroundGradient(blueGradient(40));
    QCOMPARE(at(paintOf(frame), 20, 20), QColor(Qt::green).rgba());
    frame.SetBackgroundColorParams(QStringLiteral("transparent")); // clears the gradient too
    QCOMPARE(paintOf(frame).pixelColor(20, 20).alpha(), 0);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    // With the colour transparent, the 4 x 4 image fills the whole frame. The getter still returns
    // the picture in its own size, not the stretched copy.
    frame.SetBackgroundImage(image);
    QCOMPARE(at(paintOf(frame), 20, 20), QColor(Qt::yellow).rgba());
    QCOMPARE(frame.GetBackgroundImage().size(), QSize(4, 4));
}

// A path that cannot be loaded still replaces the background: the red set before is gone, and the
// frame paints nothing.
void tst_KiteFrames::badImagePathLeavesNothing()
{
    KiteFrame frame;
    frame.resize(30, 30);
    frame.SetBackgroundColorParams(QStringLiteral("#FF0000"));
    frame.SetBackgroundImagePath(QStringLiteral("/nonexistent/picture.png"));
    QCOMPARE(paintOf(frame).pixelColor(15, 15).alpha(), 0);
    QVERIFY(frame.GetBackgroundImage().isNull());
}

void tst_KiteFrames::backgroundImageFollowsSizeAndPicture()
{
    // Left half red, right half blue: the painted picture is stretched to the frame.
    QImage halves(8, 8, QImage::Format_ARGB32);
    halves.fill(Qt::red);
    // Columns 4 to 7 become blue, so the colours meet in the middle of the picture and, once
    // stretched, in the middle of the frame.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            halves.setPixelColor(x, y, Qt::blue);
    KiteFrame frame;
    frame.resize(40, 20);
    frame.SetBackgroundImage(halves);
    QImage painted = paintOf(frame);
    QCOMPARE(at(painted, 2, 10), QColor(Qt::red).rgba());
    QCOMPARE(at(painted, 37, 10), QColor(Qt::blue).rgba());
    QCOMPARE(paintOf(frame), painted); // painting again gives the same picture
    frame.resize(80, 20);
    painted = paintOf(frame);
    QCOMPARE(painted.size(), QSize(80, 20));
    // Column 30 shows whether the picture was stretched anew. At width 40 the colours meet at 20
    // and the column would be blue; at width 80 they meet at 40 and it must be red.
    QCOMPARE(at(painted, 30, 10), QColor(Qt::red).rgba());
    QCOMPARE(at(painted, 77, 10), QColor(Qt::blue).rgba());
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // The size stays the same and only the picture changes, so a scaled copy kept for this size
    // must not be used again.
    frame.SetBackgroundImage(green);
    painted = paintOf(frame);
    QCOMPARE(at(painted, 30, 10), QColor(Qt::green).rgba());
    QCOMPARE(at(painted, 77, 10), QColor(Qt::green).rgba());
}

// The mask is a region that cuts the widget to its rounded outline. It exists only with clipping
// on and a radius set, and is removed when clipping is switched off.
void tst_KiteFrames::clipMask()
{
    KiteFrame frame;
    frame.resize(50, 50);
    frame.SetClipEnable(true);
    QVERIFY(frame.mask().isEmpty()); // no radius: no mask
    // A radius of 12 cuts off the corner pixel (0, 0), while the middle of the top edge and the
    // centre stay inside.
    frame.SetBorderRadius(BorderRadiusParams{12, 12, 12, 12});
    QVERIFY(!frame.mask().isEmpty());
    QVERIFY(!frame.mask().contains(QPoint(0, 0)));
    QVERIFY(frame.mask().contains(QPoint(25, 25)));
    QVERIFY(frame.mask().contains(QPoint(25, 0)));
    frame.show();
    // The point (70, 25), checked below, lies outside the old width of 50, so it can be inside
    // only if the mask was rebuilt for the new size.
    frame.resize(80, 50);
    QVERIFY(frame.mask().contains(QPoint(70, 25))); // follows resizes
    frame.SetClipEnable(false);
    QVERIFY(frame.mask().isEmpty());
}

// The alpha column is what the top edge should show. The default colour gives 0.12 * 255 = 30.6,
// hence 31.
void tst_KiteFrames::border_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("alpha");
    QTest::newRow("no width, colour set") << 0 << "#FF0000" << 0;
    QTest::newRow("width, default colour is 12 % black") << 2 << "" << 31;
    QTest::newRow("width and colour") << 2 << "#FF0000" << 255;
}

void tst_KiteFrames::border()
{
    QFETCH(int, width);
    QFETCH(QString, colour);
    QFETCH(int, alpha);
    QWidget parent;
    parent.resize(100, 100);
    auto *frame = new KiteFrame(&parent);
    frame->setGeometry(10, 10, 60, 40);
    // An empty colour in the row means the setter is not called, which leaves the default border
    // colour in place.
    if (!colour.isEmpty())
        frame->SetBorderColorParams(colour);
    frame->SetBorderWidth(width);
    KiteBorderFrame *overlay = frame->GetBorderFrame();
    QVERIFY(overlay);
    // The overlay is a sibling of the frame, not its child, so its geometry is in the parent's
    // coordinates and must equal the frame's.
    QCOMPARE(overlay->parentWidget(), &parent);
    QCOMPARE(overlay->geometry(), frame->geometry());
    // The overlay covers the entire frame, so without this attribute it would take the mouse
    // events meant for the frame.
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage image = paintOf(*overlay);
    // Samples the middle of the top edge, where a border 2 pixels wide covers the rows 0 and 1.
    // The tolerance of 2 allows for rounding of the alpha.
    QVERIFY2(qAbs(image.pixelColor(30, 0).alpha() - alpha) <= 2,
             qPrintable(QString::number(image.pixelColor(30, 0).alpha())));
    QCOMPARE(image.pixelColor(30, 20).alpha(), 0); // stroked, not filled
}

// As a sibling, the overlay gets nothing from Qt when the frame moves, resizes, hides or changes
// its parent. Each of these has to be passed on to it, and each is tried here.
void tst_KiteFrames::borderOverlayFollows()
{
    QWidget parent;
    parent.resize(200, 200);
    auto *frame = new KiteFrame(&parent);
    frame->setGeometry(10, 10, 60, 40);
    frame->SetBorderWidth(1);
    KiteBorderFrame *overlay = frame->GetBorderFrame();
    parent.show();
    QVERIFY(overlay->isVisible());
    frame->move(30, 40);
    QCOMPARE(overlay->pos(), QPoint(30, 40));
    frame->resize(90, 70);
    QCOMPARE(overlay->size(), QSize(90, 70));
    frame->hide();
    QVERIFY(!overlay->isVisible());
    frame->show();
    QVERIFY(overlay->isVisible());
    QWidget other;
    // The overlay has to move to the new parent along with the frame, or it would stay behind in
    // the old window.
    frame->setParent(&other);
    QCOMPARE(overlay->parentWidget(), &other);
    frame->setParent(&parent); // home again before the two parents go
    QCOMPARE(overlay->parentWidget(), &parent);
}

void tst_KiteFrames::topLevelBorderStaysInside()
{
    // A frame without a parent keeps its overlay as a child, not as a window of its own.
    KiteFrame frame;
    frame.resize(50, 30);
    frame.SetBorderWidth(2);
    QCOMPARE(frame.GetBorderFrame()->parentWidget(), &frame);
    // As a child, the overlay starts at (0, 0) in the frame's own coordinates and covers the full
    // size.
    QCOMPARE(frame.GetBorderFrame()->geometry(), QRect(0, 0, 50, 30));
    QVERIFY(!frame.GetBorderFrame()->isWindow());
}

void tst_KiteFrames::lineFrame_data()
{
    QTest::addColumn<QStringList>("colours");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("middle");
    QTest::addColumn<QColor>("right");
    QTest::newRow("one colour") << QStringList{"#FF0000"} << QColor(Qt::red) << QColor(Qt::red)
                                << QColor(Qt::red);
    QTest::newRow("three colours") << QStringList{"#FF0000", "#00FF00", "#0000FF"} << QColor(Qt::red)
                                   << QColor(Qt::green) << QColor(Qt::blue);
}

void tst_KiteFrames::lineFrame()
{
    QFETCH(QStringList, colours);
    QFETCH(QColor, left);
    QFETCH(QColor, middle);
    QFETCH(QColor, right);
    KiteLineFrame line;
    QCOMPARE(line.height(), 1);
    QVERIFY(line.IsHorizontal());
    // An odd width puts the middle colour exactly on column 100.
    line.resize(201, 1);
    QList<QString> list = colours;
    line.SetGraidentColorParams(list);
    const QImage image = paintOf(line);
    // The samples lie slightly inside the ends, where the gradient has already moved on: with
    // three colours, column 2 is about 2 % of the way to the next, some 5 steps per channel. The
    // alpha is not compared.
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40
               && qAbs(a.blue() - b.blue()) < 40;
    };
    // pixel() returns the stored value, which may be premultiplied. Dividing the alpha out again
    // gives the colour even where the line is translucent.
    const auto unpremultiplied = [&image](int x) {
        return QColor::fromRgba(qUnpremultiply(image.pixel(x, 0)));
    };
    QVERIFY(near(unpremultiplied(2), left));
    QVERIFY(near(unpremultiplied(100), middle));
    QVERIFY(near(unpremultiplied(198), right));
}

void tst_KiteFrames::lineShape()
{
    KiteLineFrame line;
    line.SetLineWidth(3);
    QCOMPARE(line.minimumHeight(), 3);
    // Turning the line moves the thickness of 3 from the height to the width, where it is set as
    // both minimum and maximum.
    line.SetLineShape(QFrame::VLine);
    QVERIFY(!line.IsHorizontal());
    QCOMPARE(line.minimumWidth(), 3);
    QCOMPARE(line.maximumWidth(), 3);
    line.SetColorParams(QStringLiteral("#00FF00"));
    QCOMPARE(line.GetColorParams(), QStringLiteral("#00FF00"));
}

void tst_KiteFrames::stackedBackground()
{
    KiteStackedWidget stack;
    stack.resize(30, 30);
    // Without this attribute the colour painted below comes from the widget's own painting, not
    // from a style sheet background.
    QVERIFY(!stack.testAttribute(Qt::WA_StyledBackground));
    stack.SetBackgroundColorParams(QStringLiteral("#123456"));
    QCOMPARE(at(paintOf(stack), 15, 15), QColor(0x12, 0x34, 0x56).rgba());
    stack.SetBackgroundColorParams(QStringLiteral("transparent"));
    QCOMPARE(paintOf(stack).pixelColor(15, 15).alpha(), 0);
}

// Fixes the default geometry: a margin of 8 on all sides between the window and its content. Sizes
// and positions given to the methods refer to the content, and the window is worked out from them.
void tst_KiteFrames::shadowFrameGeometry()
{
    KiteShadowFrame frame(QStringLiteral("test"));
    QCOMPARE(frame.GetName(), QStringLiteral("test"));
    QCOMPARE(frame.GetLayoutMargins(), QMargins(8, 8, 8, 8));
    QCOMPARE(frame.GetShadowWidths(), QMargins(8, 8, 8, 8));
    QVERIFY(frame.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(frame.testAttribute(Qt::WA_TranslucentBackground));
    KiteFrame *content = frame.GetShadowContentFrame();
    QVERIFY(content);
    QCOMPARE(content->objectName(), QStringLiteral("content_frame_"));
    QCOMPARE(frame.GetBorderRadius(), 8);
    QCOMPARE(content->GetBorderFrame()->GetBorderWidth(), 1);
    frame.ResizeContentSize(300, 200);
    // 300 + 8 + 8 = 316 and 200 + 8 + 8 = 216.
    QCOMPARE(frame.size(), QSize(316, 216));
    frame.Move(100, 100);
    // Move() places the content at (100, 100), so the window itself starts 8 pixels earlier in
    // both directions.
    QCOMPARE(frame.pos(), QPoint(92, 92));
    frame.show();
    // The content's geometry is checked only once the window is on screen, when the layout has
    // been carried out.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(content->geometry(), QRect(8, 8, 300, 200));
}

void tst_KiteFrames::shadowFrameFixedWidth()
{
    KiteShadowFrame frame(QStringLiteral("w"));
    // Fixes the width alone: 400 for the content and 416 for the window. The height keeps its full
    // range, from 0 to Qt's largest widget size.
    frame.SetContentFixedWidth(400);
    QCOMPARE(frame.minimumWidth(), 416);
    QCOMPARE(frame.maximumWidth(), 416);
    QCOMPARE(frame.minimumHeight(), 0);
    QCOMPARE(frame.maximumHeight(), 16777215);
    QCOMPARE(frame.GetShadowContentFrame()->maximumWidth(), 400);
}

// Unlike the fixed width, a fixed content size sets limits on the content frame only. The window
// takes the matching size of 416 x 316 and returns to it when something else resizes it.
void tst_KiteFrames::shadowFrameFixedSize()
{
    KiteShadowFrame frame(QStringLiteral("s"));
    frame.SetContentFixedSize(400, 300);
    QCOMPARE(frame.GetShadowContentFrame()->minimumSize(), QSize(400, 300));
    QCOMPARE(frame.GetShadowContentFrame()->maximumSize(), QSize(400, 300));
    QCOMPARE(frame.size(), QSize(416, 316));
    QVERIFY(frame.minimumWidth() != frame.maximumWidth()); // resized, not fixed
    frame.show();
    frame.resize(600, 600); // the outer size keeps following the content
    QCOMPARE(frame.size(), QSize(416, 316));
}

void tst_KiteFrames::shadowParamsKeepLayout()
{
    KiteShadowFrame frame(QStringLiteral("p"));
    ShadowParams params;
    params.shadow_widths_ = QMargins(20, 20, 20, 20);
    // New parameters change the shadow that is painted but not the space around the content, which
    // stays at 8. SetShadowWidths() below changes both.
    frame.SetShadowParams(params);
    QCOMPARE(frame.GetShadowWidths(), QMargins(20, 20, 20, 20));
    QCOMPARE(frame.GetLayoutMargins(), QMargins(8, 8, 8, 8));
    frame.SetShadowWidths(QMargins(12, 12, 12, 12));
    QCOMPARE(frame.GetLayoutMargins(), QMargins(12, 12, 12, 12));
    frame.SetShadowWidth(4);
    QCOMPARE(frame.GetInnerShadowWidths(), QMargins(4, 4, 4, 4));
}

void tst_KiteFrames::shadowFramePaintsBand()
{
    KiteShadowFrame frame(QStringLiteral("band"));
    frame.ResizeContentSize(100, 60);
    QImage image = paintOf(frame);
    // The content starts at row 8, so row 7 is the innermost row of the band. Row 1 is near the
    // outer edge and must be fainter.
    QVERIFY(image.pixelColor(frame.width() / 2, 7).alpha() > 0);  // just outside the content
    QVERIFY(image.pixelColor(frame.width() / 2, 7).alpha() > image.pixelColor(frame.width() / 2, 1).alpha());
    QCOMPARE(image.pixelColor(frame.width() / 2, frame.height() / 2).alpha(), 0); // content's own
    // With a width of 0 the former band must be left unpainted.
    frame.SetShadowWidth(0);
    image = paintOf(frame);
    QCOMPARE(image.pixelColor(frame.width() / 2, 2).alpha(), 0);
}

void tst_KiteFrames::shellWithoutCompositor_data()
{
    QTest::addColumn<QString>("background");
    QTest::addColumn<QColor>("corner");
    QTest::newRow("window colour") << "#2A3B4C" << QColor(0x2A, 0x3B, 0x4C);
    // Transparent content has no colour to fill the corners with, so the palette's window colour
    // is expected. The palette is read when the row is built, after the application has been
    // created.
    QTest::newRow("transparent content takes the palette")
        << "transparent" << QApplication::palette().color(QPalette::Window);
}

void tst_KiteFrames::shellWithoutCompositor()
{
    QFETCH(QString, background);
    QFETCH(QColor, corner);
    KiteShadowFrame frame(QStringLiteral("plain"));
    frame.SetBackgroundColorParams(background);
    frame.ResizeContentSize(120, 80);
    frame.Move(200, 150);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Taken while the band still exists, to show later that the content does not jump on the
    // screen when the band goes.
    const QPoint contentOnScreen = frame.GetShadowContentFrame()->mapToGlobal(QPoint(0, 0));

    // Acts as if no compositor were running. Without one a translucent margin cannot be shown, so
    // the frame must drop it at once; the next line already expects margins of 0.
    CompositingWatch::Instance()->ForceAnswer(false);
    QCOMPARE(frame.GetLayoutMargins(), QMargins());
    QCOMPARE(frame.size(), QSize(120, 80)); // no band around the content
    // The window starts at (192, 142) with the content at (200, 150). Without the band the window
    // itself has to move to (200, 150) to keep the content in place.
    QCOMPARE(frame.GetShadowContentFrame()->mapToGlobal(QPoint(0, 0)), contentOnScreen);
    frame.Move(300, 300);
    // With no margin left, the window and its content start at the same point.
    QCOMPARE(frame.pos(), QPoint(300, 300));
    const QImage image = paintOf(frame);
    // Every pixel is opaque; the corner outside the rounding is the window's colour.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 255);
    QCOMPARE(image.pixelColor(0, 0).rgb(), corner.rgb());
    QCOMPARE(image.pixelColor(frame.width() - 1, frame.height() - 1).rgb(), corner.rgb());
    // Gives up the forced answer. The watch is shared by the whole program, so tests that run
    // later would otherwise still see no compositor.
    CompositingWatch::Instance()->ForceAnswer(std::nullopt);
}

void tst_KiteFrames::compositorComingBackRestoresBand()
{
    KiteShadowFrame frame(QStringLiteral("back"));
    CompositingWatch::Instance()->ForceAnswer(false);
    frame.SetContentFixedWidth(200); // set while there is no band
    // The width is remembered although no band is shown: the window stays at 200, yet the getter
    // already answers 10.
    frame.SetShadowWidth(10);
    QCOMPARE(frame.minimumWidth(), 200);
    QCOMPARE(frame.GetShadowWidths(), QMargins(10, 10, 10, 10));
    CompositingWatch::Instance()->ForceAnswer(true);
    QCOMPARE(frame.GetLayoutMargins(), QMargins(10, 10, 10, 10));
    // The width set without a band is a content width, so the returning band is added to it: 200 +
    // 10 + 10 = 220.
    QCOMPARE(frame.minimumWidth(), 220);
    QCOMPARE(frame.maximumWidth(), 220);
    QCOMPARE(frame.GetShadowContentFrame()->maximumWidth(), 200);
    const QImage image = paintOf(frame);
    // The content now starts at row 10, which makes row 9 the innermost row of the shadow.
    QVERIFY(image.pixelColor(frame.width() / 2, 9).alpha() > 0);  // the shadow again
    QVERIFY(image.pixelColor(0, 0).alpha() < 8);                    // and a clear outer corner
    CompositingWatch::Instance()->ForceAnswer(std::nullopt);
}

// The content column mixes both sources: a fixed side takes 300 or 200, and a side left free keeps
// the 140 or 90 given by ResizeContentSize().
void tst_KiteFrames::screenChangeRefitsContent_data()
{
    QTest::addColumn<bool>("fixWidth");
    QTest::addColumn<bool>("fixHeight");
    QTest::addColumn<QSize>("content");
    QTest::newRow("fixed size") << true << true << QSize(300, 200);
    QTest::newRow("fixed width") << true << false << QSize(300, 90);
    QTest::newRow("fixed height") << false << true << QSize(140, 200);
}

void tst_KiteFrames::screenChangeRefitsContent()
{
    QFETCH(bool, fixWidth);
    QFETCH(bool, fixHeight);
    QFETCH(QSize, content);
    KiteShadowFrame frame(QStringLiteral("screen"));
    frame.ResizeContentSize(140, 90);
    if (fixWidth && fixHeight)
        frame.SetContentFixedSize(300, 200);
    else if (fixWidth)
        frame.SetContentFixedWidth(300);
    else
        frame.SetContentFixedHeight(200);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // What a move to a screen of another pixel ratio leaves behind: the content frame's fixed
    // size lost and the shell at a size of the old screen.
    KiteFrame *inner = frame.GetShadowContentFrame();
    inner->setMinimumSize(0, 0);
    inner->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame.setMinimumSize(0, 0);
    frame.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The size the window would have had before anything was fixed: 140 + 16 by 90 + 16.
    frame.resize(140 + 16, 90 + 16);
    QEvent screenChange(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(&frame, &screenChange);
    // The event is delivered directly, but the refit may follow later, so the check keeps the
    // event loop running until the size is right or the time is up.
    QTRY_COMPARE(inner->size(), content);
    QCOMPARE(frame.size(), content + QSize(16, 16));
    // The limit itself must be back, not just a matching size, or the next layout could change the
    // width again.
    if (fixWidth)
        QCOMPARE(inner->maximumWidth(), 300);
    if (fixHeight)
        QCOMPARE(inner->maximumHeight(), 200);
}

// Supplies the QApplication that widgets need before they can be created, and then runs the slots
// in the order in which they are declared.
QTEST_MAIN(tst_KiteFrames)
#include "tst_kiteframes.moc"
