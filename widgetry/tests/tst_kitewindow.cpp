// The titled window: close-button modes, popup and deactivation closing, the dimming of
// ancestor windows and its mask layers, dragging, and placement.
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteMaskFrame.h"
#include "KiteWindow.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace kite_components;

namespace {

// Mouse events go through the window system, as a user's would: the window wrapper sees the
// press first, and the application's button state follows.
void mouse(QTest::MouseAction action, QWidget *widget, Qt::MouseButton button,
           QPoint local = QPoint(-1, -1))
{
    // (-1, -1) stands for the middle of the widget, so that one position cannot be asked for
    // literally.
    if (local == QPoint(-1, -1))
        local = QPoint(widget->width() / 2, widget->height() / 2);
    const QPoint global = widget->mapToGlobal(local);
    // The real cursor moves along, so code that reads QCursor::pos() finds the same spot as the
    // event.
    QCursor::setPos(global);
    // A child widget often has no native window of its own, so the event goes to that of its
    // top-level window. This handle exists only after showing, which means the widget must be
    // shown before mouse() is used on it.
    QWindow *handle = widget->window()->windowHandle();
    QTest::mouseEvent(action, handle, button, {}, handle->mapFromGlobal(global));
}

void showAt(QWidget &widget, int x, int y, int w, int h)
{
    widget.setGeometry(x, y, w, h);
    widget.show();
    // A failure here marks the test as failed but returns only from this helper; the calling test
    // runs on.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

std::unique_ptr<KiteWindow> makeWindow(QWidget *parent = nullptr)
{
    // The caller owns the window even when it has a parent. Children must be declared after their
    // parent, so that they are destroyed first and the parent does not delete them a second time.
    auto window = std::make_unique<KiteWindow>(QStringLiteral("window"), parent);
    window->SetContentFixedSize(300, 200);
    return window;
}

QPoint contentTopLeft(KiteWindow &window)
{
    // Measures the content frame and not the window, whose own corner lies further out by the
    // shadow around the content.
    return window.GetShadowContentFrame()->mapToGlobal(QPoint(0, 0));
}

// The title frame as painted, children included, onto a transparent picture.
QImage paintedTitle(KiteWindow &window)
{
    QWidget *title = window.GetTitleFrame();
    QImage image(title->size(), QImage::Format_ARGB32_Premultiplied);
    // Starts from transparent, so a pixel nobody paints keeps no colour. The tests compare with
    // rgb(), which leaves out alpha, so such a pixel reads as black there.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves out the default window background, so only
    // what the frame and its children paint themselves is seen.
    title->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int maskLayers(KiteWindow &window)
{
    return window.GetShadowContentFrame()->MaskLayerCount();
}

} // namespace

// The tests build their own windows, and most rules are checked through what is visible from
// outside: visibility, signals, position and the number of mask layers on an ancestor.
class tst_KiteWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void closeButtonModes_data();
    void closeButtonModes();
    void popupClosesOnOutsideClick_data();
    void popupClosesOnOutsideClick();
    void popupClosesWhenApplicationDeactivates();
    void closesOnDeactivation_data();
    void closesOnDeactivation();
    void deadRelativeWidgetsDropOut();
    void dimmingLayerAddedOnce();
    void dimmingReachesEveryAncestor();
    void destroyedChildLiftsDimming();
    void dimmingSwitchedOffWhileShown_data();
    void dimmingSwitchedOffWhileShown();
    void maskClickClosesUndimmedChildren();
    void drag_data();
    void drag();
    void maskSwitchTurnsDraggingOff_data();
    void maskSwitchTurnsDraggingOff();
    void showToCenterOfScreen();
    void showToCenterOfWindow();
    void deferredCentringWithTargetGone();
    void deferredShowIsTransparentFirst();
    void emptyTitleKeepsTitleBar();
    void topmostOverlayHost();
    void customTitleBar();
    void titleWithItsOwnBand_data();
    void titleWithItsOwnBand();
};

void tst_KiteWindow::init()
{
    // init() runs before each test and each data row. mouse() leaves the cursor where its last
    // event was, and this takes it away from there.
    QCursor::setPos(QPoint(0, 0));
}

void tst_KiteWindow::closeButtonModes_data()
{
    QTest::addColumn<bool>("closeOnButton");
    QTest::addColumn<bool>("stillVisible");
    QTest::addColumn<int>("closedSignals");
    QTest::newRow("default: only the signal") << false << true << 0;
    QTest::newRow("closes") << true << false << 1;
}

void tst_KiteWindow::closeButtonModes()
{
    QFETCH(bool, closeOnButton);
    QFETCH(bool, stillVisible);
    QFETCH(int, closedSignals);
    auto window = makeWindow();
    // Left alone in the default row, since the point there is that a fresh window does not close
    // by its button.
    if (closeOnButton)
        window->SetCloseWhenCloseButtonClicked(true);
    showAt(*window, 100, 100, 316, 216);
    QSignalSpy clicked(window.get(), &KiteWindow::sCloseButtonClicked);
    QSignalSpy closed(window.get(), &KiteWindow::sClosed);
    QPointer<KiteIconButton> button = window->GetCloseButton();
    QVERIFY(button && button->isVisible());
    mouse(QTest::MouseClick, button, Qt::LeftButton);
    // The click signal comes in both modes; sClosed comes only when the button really closes the
    // window.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(window->isVisible(), stillVisible);
    QCOMPARE(closed.count(), closedSignals);
}

void tst_KiteWindow::popupClosesOnOutsideClick_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("closes");
    QTest::newRow("popup, other window") << true << "other" << true;
    QTest::newRow("popup, relative widget") << true << "relative" << false;
    QTest::newRow("popup, itself") << true << "self" << false;
    QTest::newRow("not popup, other window") << false << "other" << false;
}

void tst_KiteWindow::popupClosesOnOutsideClick()
{
    QFETCH(bool, popup);
    QFETCH(QString, target);
    QFETCH(bool, closes);
    QWidget other;
    // Starts at x = 500, while the tested window spans 20 to 336. They do not overlap, so the
    // click surely lands on the intended one.
    showAt(other, 500, 20, 200, 100);
    QWidget relative;
    showAt(relative, 500, 300, 200, 100);
    auto window = makeWindow();
    window->SetPopup(popup);
    // The relative widget is registered in all rows, but it changes the outcome only for the popup
    // clicked on "relative".
    window->AppendRelativeWidget(&relative);
    showAt(*window, 20, 20, 316, 216);
    QSignalSpy closed(window.get(), &KiteWindow::sClosed);

    // "self" is the last branch: a click on the window's own content must not count as an outside
    // click.
    QWidget *where = target == "other" ? &other : target == "relative" ? &relative
                                                                        : window->GetWindowContentFrame();
    mouse(QTest::MouseClick, where, Qt::LeftButton);
    QCOMPARE(!window->isVisible(), closes);
    QCOMPARE(closed.count(), closes ? 1 : 0);
}

void tst_KiteWindow::popupClosesWhenApplicationDeactivates()
{
    auto window = makeWindow();
    window->SetPopup(true);
    showAt(*window, 20, 20, 316, 216);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // Sent straight to the application object, so the popup must be watching that object.
    // sendEvent() returns after delivery, so the result can be checked at once.
    QCoreApplication::sendEvent(qApp, &deactivate);
    QVERIFY(!window->isVisible());
}

void tst_KiteWindow::closesOnDeactivation_data()
{
    QTest::addColumn<bool>("closeOnDeactivate");
    QTest::newRow("switched on") << true;
    QTest::newRow("switched off") << false;
}

void tst_KiteWindow::closesOnDeactivation()
{
    QFETCH(bool, closeOnDeactivate);
    auto window = makeWindow();
    window->SetCloseWhenWindowDeactivate(closeOnDeactivate);
    showAt(*window, 20, 20, 316, 216);
    window->activateWindow();
    // The window has to be active first, otherwise activating the other one would not deactivate
    // it.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget other;
    showAt(other, 500, 20, 200, 100);
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The deactivation comes from the window system in its own time, so the state is polled for up
    // to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(!window->isVisible(), closeOnDeactivate, 5000);
}

void tst_KiteWindow::deadRelativeWidgetsDropOut()
{
    auto window = makeWindow();
    auto *relative = new QWidget;
    QWidget kept;
    window->AppendRelativeWidget(relative);
    window->AppendRelativeWidget(&kept);
    delete relative;
    // A deleted widget must vanish from the list and not remain as a null entry: two were added,
    // one is left.
    QCOMPARE(window->GetRelativeWidgetList().size(), 1);
    QCOMPARE(window->GetRelativeWidgetList().first().data(), &kept);
}

void tst_KiteWindow::dimmingLayerAddedOnce()
{
    auto parent = makeWindow();
    showAt(*parent, 20, 20, 316, 216);
    auto first = makeWindow(parent.get());
    first->SetParentWindowMaskAutoShowOrHide(true);
    first->SetParentWindowMaskColor(QStringLiteral("#80000000"));
    auto second = makeWindow(parent.get());
    // No colour is set for the second child, so its layer shows the default, "#40000000", further
    // down.
    second->SetParentWindowMaskAutoShowOrHide(true);

    first->show();
    first->hide();
    first->show();
    // Showing a window that is already visible must not push a second layer. The hide in between
    // took the first one away, so the count is 1 and not 2 or 3.
    first->show();
    QCOMPARE(maskLayers(*parent), 1);
    QCOMPARE(parent->GetShadowContentFrame()->GetMaskFrame()->GetBackgroundColorParams(),
             QStringLiteral("#80000000"));
    second->show();
    QCOMPARE(maskLayers(*parent), 2);
    QCOMPARE(parent->GetShadowContentFrame()->GetMaskFrame()->GetBackgroundColorParams(),
             QStringLiteral("#40000000"));
    // Hiding the first child pops the top layer, whichever child pushed it.
    first->hide();
    // What remains is the first child's "#80000000", even though that child is the hidden one.
    // Layers are a plain stack; only their number matches the children shown.
    QCOMPARE(maskLayers(*parent), 1);
    QCOMPARE(parent->GetShadowContentFrame()->GetMaskFrame()->GetBackgroundColorParams(),
             QStringLiteral("#80000000"));
    // close() has to lift a layer just as hide() does.
    second->close();
    QCOMPARE(maskLayers(*parent), 0);
}

void tst_KiteWindow::dimmingReachesEveryAncestor()
{
    auto top = makeWindow();
    showAt(*top, 20, 20, 316, 216);
    auto middle = makeWindow(top.get());
    middle->show();
    // The middle window does not dim; a child of a plain widget inside it still dims both.
    auto *holder = new QWidget(middle->GetWindowContentFrame());
    auto child = makeWindow(holder);
    child->SetParentWindowMaskAutoShowOrHide(true);
    child->show();
    // One child pushes one layer on each window above it: the walk up the parents passes the plain
    // holder and does not stop at the first window found.
    QCOMPARE(maskLayers(*top), 1);
    QCOMPARE(maskLayers(*middle), 1);
    child->hide();
    QCOMPARE(maskLayers(*top), 0);
    QCOMPARE(maskLayers(*middle), 0);
}

void tst_KiteWindow::destroyedChildLiftsDimming()
{
    auto top = makeWindow();
    showAt(*top, 20, 20, 316, 216);
    // Held by raw pointers, because deleting the middle window deletes the child too; a smart
    // pointer to the child would delete it twice.
    auto *middle = new KiteWindow(QStringLiteral("middle"), top.get());
    middle->show();
    auto *child = new KiteWindow(QStringLiteral("child"), middle);
    child->SetParentWindowMaskAutoShowOrHide(true);
    child->show();
    QCOMPARE(maskLayers(*top), 1);
    // Destroying the middle window takes the shown child with it; the top window is undimmed.
    delete middle;
    // Qt deletes children from the base class destructor, when the KiteWindow part of their parent
    // has already been torn down. The child can therefore not count on the middle window when it
    // lifts its layer from the top one.
    QCOMPARE(maskLayers(*top), 0);
}

void tst_KiteWindow::dimmingSwitchedOffWhileShown_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("hidden") << "hide";
    QTest::newRow("closed") << "close";
    QTest::newRow("destroyed") << "delete";
}

void tst_KiteWindow::dimmingSwitchedOffWhileShown()
{
    QFETCH(QString, ending);
    auto parent = makeWindow();
    showAt(*parent, 20, 20, 316, 216);
    // A raw pointer, since one row deletes the child in the middle of the test and the others at
    // the end.
    auto *child = new KiteWindow(QStringLiteral("child"), parent.get());
    child->SetParentWindowMaskAutoShowOrHide(true);
    child->show();
    QCOMPARE(maskLayers(*parent), 1);
    // Switching dimming off stops new layers, but the one already pushed still goes.
    child->SetParentWindowMaskAutoShowOrHide(false);
    if (ending == "hide")
        child->hide();
    else if (ending == "close")
        child->close();
    else
        delete child;
    QCOMPARE(maskLayers(*parent), 0);
    // Where the child survives, showing it again proves that the switch did take effect: the count
    // stays at 0.
    if (ending != "delete") {
        child->show();
        QCOMPARE(maskLayers(*parent), 0);
        delete child;
    }
}

void tst_KiteWindow::maskClickClosesUndimmedChildren()
{
    auto parent = makeWindow();
    showAt(*parent, 20, 20, 316, 216);
    auto child = makeWindow(parent.get());
    child->SetParentWindowMaskAutoShowOrHide(true);
    // The three windows are placed apart, so that a click on the parent's mask is not caught by a
    // window lying over it.
    showAt(*child, 400, 20, 316, 216);
    auto grandchild = makeWindow(child.get());
    grandchild->SetParentWindowMaskAutoShowOrHide(true);
    showAt(*grandchild, 400, 300, 316, 216);
    // The parent carries a layer from the child and one from the grandchild, the child only the
    // one from the grandchild.
    QCOMPARE(maskLayers(*parent), 2);
    QCOMPARE(maskLayers(*child), 1);

    // The dimmed child stays; the undimmed one above it closes and lifts its layers.
    QPointer<KiteMaskFrame> mask = parent->GetShadowContentFrame()->GetMaskFrame();
    QVERIFY(mask && mask->isVisible());
    mouse(QTest::MouseClick, mask, Qt::LeftButton);
    QVERIFY(!grandchild->isVisible());
    QVERIFY(child->isVisible());
    QCOMPARE(maskLayers(*parent), 1);
    QCOMPARE(maskLayers(*child), 0);

    // Asked for again, because the layer that was on top at the first click has been lifted. Now
    // that the child is no longer dimmed itself, a second click closes it.
    mask = parent->GetShadowContentFrame()->GetMaskFrame();
    mouse(QTest::MouseClick, mask, Qt::LeftButton);
    QVERIFY(!child->isVisible());
    QCOMPARE(maskLayers(*parent), 0);
}

void tst_KiteWindow::drag_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("onHandle");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");
    // Three conditions must meet for a move: dragging on, the left button, and a press on a listed
    // handle. Each of the other rows breaks just one of them.
    QTest::newRow("left button on the handle") << true << true << int(Qt::LeftButton) << true;
    QTest::newRow("right button on the handle") << true << true << int(Qt::RightButton) << false;
    QTest::newRow("left button beside the handle") << true << false << int(Qt::LeftButton) << false;
    QTest::newRow("dragging off") << false << true << int(Qt::LeftButton) << false;
}

void tst_KiteWindow::drag()
{
    QFETCH(bool, enabled);
    QFETCH(bool, onHandle);
    QFETCH(int, button);
    QFETCH(bool, moves);
    auto window = makeWindow();
    auto *handle = new QLabel(window->GetWindowContentFrame());
    handle->setGeometry(10, 10, 100, 40);
    auto *other = new QLabel(window->GetWindowContentFrame());
    other->setGeometry(10, 100, 100, 40);
    window->SetDragEnabled(enabled);
    window->SetDragWidgetList({handle});
    showAt(*window, 50, 50, 316, 216);
    // Read after showing, so that the comparison starts from where the window really ended up.
    const QPoint start = window->pos();

    QWidget *grip = onHandle ? static_cast<QWidget *>(handle) : other;
    const auto mouseButton = Qt::MouseButton(button);
    mouse(QTest::MousePress, grip, mouseButton, QPoint(20, 20));
    // From (20, 20) to (60, 50) the cursor travels 40 right and 30 down, and the window must
    // follow by the same amount.
    mouse(QTest::MouseMove, grip, mouseButton, QPoint(60, 50));
    const QPoint expected = moves ? start + QPoint(40, 30) : start;
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), expected, 5000);
    mouse(QTest::MouseRelease, grip, mouseButton, QPoint(60, 50));
    // The release ended the drag: with the left button held again, on a widget that is no
    // handle, the window no longer follows the cursor.
    const QPoint released = window->pos();
    mouse(QTest::MousePress, other, Qt::LeftButton, QPoint(20, 20));
    mouse(QTest::MouseMove, other, Qt::LeftButton, QPoint(70, 30));
    QCOMPARE(window->pos(), released);
    mouse(QTest::MouseRelease, other, Qt::LeftButton, QPoint(70, 30));
    QCOMPARE(window->pos(), released);
}

void tst_KiteWindow::maskSwitchTurnsDraggingOff_data()
{
    QTest::addColumn<bool>("dragLast");
    QTest::addColumn<bool>("moves");
    QTest::newRow("mask, then drag on") << true << true;
    // Switching the mask on also switches dragging off, so the last call wins. A window that is to
    // dim its parent and still be dragged needs SetDragEnabled(true) after the mask call.
    QTest::newRow("drag on, then mask") << false << false;
}

void tst_KiteWindow::maskSwitchTurnsDraggingOff()
{
    QFETCH(bool, dragLast);
    QFETCH(bool, moves);
    auto window = makeWindow();
    auto *handle = new QLabel(window->GetWindowContentFrame());
    handle->setGeometry(10, 10, 100, 40);
    window->SetDragWidgetList({handle});
    if (dragLast) {
        window->SetParentWindowMaskAutoShowOrHide(true);
        window->SetDragEnabled(true);
    } else {
        window->SetDragEnabled(true);
        window->SetParentWindowMaskAutoShowOrHide(true);
    }
    showAt(*window, 50, 50, 316, 216);
    const QPoint start = window->pos();
    mouse(QTest::MousePress, handle, Qt::LeftButton, QPoint(20, 20));
    // A move of 10 px to the right is enough here, since only whether the window moved at all is
    // compared.
    mouse(QTest::MouseMove, handle, Qt::LeftButton, QPoint(30, 20));
    mouse(QTest::MouseRelease, handle, Qt::LeftButton, QPoint(30, 20));
    QCOMPARE(window->pos() != start, moves);
}

void tst_KiteWindow::showToCenterOfScreen()
{
    auto window = makeWindow();
    window->ShowToCenter();
    const QRect area = window->screen()->availableGeometry();
    // On a free area of 800 x 600 at the origin this is (400, 300), so the middle of the content
    // is expected at (392, 292).
    const QPoint exact = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
    // Half of the 300 x 200 content made by makeWindow().
    const QPoint contentCentre(150, 100);
    // The content frame lands half the shadow band up and left of the exact centre.
    QTRY_COMPARE_WITH_TIMEOUT(contentTopLeft(*window) + contentCentre, exact - QPoint(8, 8), 5000);
    // Full opacity marks the end of the deferred show, when the window is in place and may be
    // seen.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowOpacity(), 1.0, 5000);
}

void tst_KiteWindow::showToCenterOfWindow()
{
    auto parent = std::make_unique<KiteWindow>(QStringLiteral("parent"));
    parent->SetContentFixedSize(500, 400);
    showAt(*parent, 30, 40, 516, 416);
    auto window = makeWindow(parent.get());
    window->ShowToCenter(parent.get(), 0);
    // The content frames are centred on each other exactly.
    const QPoint expected = contentTopLeft(*parent) + QPoint(100, 100);
    QTRY_COMPARE_WITH_TIMEOUT(contentTopLeft(*window), expected, 5000);
}

void tst_KiteWindow::deferredCentringWithTargetGone()
{
    auto target = std::make_unique<QWidget>();
    showAt(*target, 0, 0, 100, 100);
    auto window = makeWindow();
    window->ShowToCenter(target.get(), 50);
    // The target dies while the centring is still waiting. The window must notice this and use the
    // centre of the screen, and must not touch the deleted widget.
    target.reset();
    const QRect area = window->screen()->availableGeometry();
    const QPoint exact = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
    // Waiting for full opacity first means the placement is done, so the position can then be
    // compared without polling.
    QTRY_COMPARE_WITH_TIMEOUT(window->windowOpacity(), 1.0, 5000);
    QCOMPARE(contentTopLeft(*window) + QPoint(150, 100), exact - QPoint(8, 8));
}

void tst_KiteWindow::deferredShowIsTransparentFirst()
{
    auto window = makeWindow();
    window->Show(QPoint(120, 90), 30);
    QVERIFY(window->isVisible());
    // The event loop has not run since Show(), so the window is visible but still transparent.
    // This hides the jump to its final place.
    QCOMPARE(window->windowOpacity(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowOpacity(), 1.0, 5000);
    // The point given to Show() is for the corner of the content; the shadow lies outside it.
    QCOMPARE(contentTopLeft(*window), QPoint(120, 90));
}

void tst_KiteWindow::emptyTitleKeepsTitleBar()
{
    auto window = makeWindow();
    window->SetTitleText(QString());
    showAt(*window, 20, 20, 316, 216);
    QVERIFY(window->GetTitleFrame()->isVisible());
    QCOMPARE(window->GetTitleFrame()->height(), 48);
}

void tst_KiteWindow::topmostOverlayHost()
{
    auto base = makeWindow();
    showAt(*base, 20, 20, 316, 216);
    // The window asked about is not its own host, so without a shown dialog above it the answer is
    // null.
    QCOMPARE(KiteWindow::FindTopmostOverlayHost(base.get()), nullptr);
    auto dialog = makeWindow(base.get());
    showAt(*dialog, 420, 20, 316, 216);
    QCOMPARE(KiteWindow::FindTopmostOverlayHost(base.get()), dialog.get());
    dialog->hide();
    // Hidden windows do not count, although the dialog still exists as a child. A null argument is
    // allowed and gives null.
    QCOMPARE(KiteWindow::FindTopmostOverlayHost(base.get()), nullptr);
    QCOMPARE(KiteWindow::FindTopmostOverlayHost(nullptr), nullptr);
}

void tst_KiteWindow::customTitleBar()
{
    auto window = makeWindow();
    // Set first, to show that the custom title bar then takes the place of this label.
    window->SetTitleText(QStringLiteral("Plain title"));
    window->SetCustomTitleBar(QStringLiteral("Settings"), 180,
                              QStringLiteral(":/kite_components/svgs/edit_clear.svg"));
    showAt(*window, 20, 20, 316, 216);
    KiteFrame *container = window->GetTitleLabelContainerFrame();
    QVERIFY(container->isVisible());
    QCOMPARE(container->size(), QSize(180, window->GetTitleFrame()->height()));
    // The labels are found by object name, so renaming one in the window makes these lookups
    // return null.
    auto *plain = window->findChild<KiteLabel *>(QStringLiteral("window_title_label"));
    QVERIFY(plain && !plain->isVisible());
    auto *title = window->findChild<KiteLabel *>(QStringLiteral("setting_window_title_label"));
    auto *icon = window->findChild<KiteLabel *>(QStringLiteral("window_title_icon_label"));
    QVERIFY(title && icon);
    QVERIFY(title->isVisible() && icon->isVisible());
    QCOMPARE(title->GetText(), QStringLiteral("Settings"));
    QCOMPARE(title->font().pixelSize(), 16);
    // Icon first, 15 px in, then the title 4 px after it, both inside the container.
    const QRect iconBox(icon->mapTo(container, QPoint(0, 0)), icon->size());
    const QRect titleBox(title->mapTo(container, QPoint(0, 0)), title->size());
    QCOMPARE(iconBox.size(), QSize(16, 16));
    QCOMPARE(iconBox.left(), 15);
    // QRect::right() is the last column inside the box, hence the + 1: the icon covers 15 to 30,
    // so the title starts at 30 + 1 + 4 = 35.
    QCOMPARE(titleBox.left(), iconBox.right() + 1 + 4);
    QVERIFY(container->rect().contains(titleBox.center()));
    // The container's own dark band, the title frame's colour beyond it.
    const QImage image = paintedTitle(*window);
    // x = 170 is inside the container's 180 px and away from its text; 30 further on, x = 200 is
    // past its edge and must show the other colour.
    const QPoint inContainer = container->mapTo(window->GetTitleFrame(), QPoint(170, 4));
    QCOMPARE(image.pixelColor(inContainer).rgb(), QColor(0x12, 0x12, 0x12).rgb());
    QCOMPARE(image.pixelColor(inContainer + QPoint(30, 0)).rgb(), QColor(0x15, 0x15, 0x15).rgb());
}

void tst_KiteWindow::titleWithItsOwnBand_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("band of its own width") << 150;
    // With 0 the label keeps a width of its own, so this row checks height, colour and corners but
    // neither the width nor where the band ends.
    QTest::newRow("no width given") << 0;
}

void tst_KiteWindow::titleWithItsOwnBand()
{
    QFETCH(int, width);
    auto window = makeWindow();
    window->SetTitleText(QStringLiteral("Title"));
    window->EnableTitleWidthDiffColor(QStringLiteral("#223344"), width);
    showAt(*window, 20, 20, 316, 216);
    auto *label = window->findChild<KiteLabel *>(QStringLiteral("window_title_label"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->height(), 48);
    if (width > 0)
        QCOMPARE(label->width(), width);
    // Both the box and the picture use the title frame's coordinates, so the corners of the box
    // can be used as pixel positions directly.
    const QRect box(label->mapTo(window->GetTitleFrame(), QPoint(0, 0)), label->size());
    const QImage image = paintedTitle(*window);
    const QRgb band = QColor(0x22, 0x33, 0x44).rgb();
    // The probes sit 2 px in from the right edge and 3 px from the top and bottom, so the band
    // must fill the whole height of the label and not just the area behind the text.
    QCOMPARE(image.pixelColor(box.right() - 2, box.top() + 3).rgb(), band);
    QCOMPARE(image.pixelColor(box.right() - 2, box.bottom() - 3).rgb(), band);
    // Only the top-left corner is rounded.
    QVERIFY(image.pixelColor(box.topLeft()).rgb() != band);
    QCOMPARE(image.pixelColor(box.bottomLeft()).rgb(), band);
    if (width > 0)
        QVERIFY(image.pixelColor(box.right() + 20, box.top() + 3).rgb() != band);
}

// QTEST_MAIN creates the application object that widgets need before the first slot runs. The test
// class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_KiteWindow)
#include "tst_kitewindow.moc"
