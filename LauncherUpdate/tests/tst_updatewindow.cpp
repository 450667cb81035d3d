/*
 * Drives the updater's main window as a user would and compares its state and pixels with what is
 * expected. A test builds its own Update, whose constructor already shows it, and reaches the
 * private widgets through UpdateTestAccess. The application object, the trace log manager and the
 * test environment outlive the single windows, so tests that change application-wide state put it
 * back. Position and exposure depend on the event loop, hence the waits before they are read.
 */
#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteFrame.h"
#include "log/NxSdkTraceLogManager.h"

#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

namespace {

// A press, move or release of the left button at a point of the window.
void sendMouse(QWidget &window, QEvent::Type type, const QPoint &local, Qt::MouseButtons held)
{
    // The global point is worked out from where the window is now. After a drag has moved the
    // window, the same local point therefore gives another global one.
    const QPointF global = window.mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers at once, so the caller can check the window's state on the next line.
    QApplication::sendEvent(&window, &event);
}

QImage pictureOf(QWidget *widget)
{
    // QImage's comparison also looks at the pixel format, so both sides are brought to one format
    // and only the picture can make them differ.
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class UpdateWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void background_data();
    void background();
    void startsEmpty();
    void versionsAndTraceId();
    void hideDetailLabelOnce();
    void dragBand_data();
    void dragBand();
    void disabledCloseButtonShowsItsPicture();
    void buttons();

private:
    // Lives as long as the test object, so all slots share one environment.
    TestEnvironment m_env;
};

void UpdateWindowTest::background_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("picture");
    // A language without a picture falls back to the English one, and so does an empty language in
    // the last row.
    QTest::newRow("de_DE has none of its own") << "de_DE" << ":/images/imgs/en_US_main_thumbnail.png";
    QTest::newRow("zh_CN") << "zh_CN" << ":/images/imgs/zh_CN_main_thumbnail.png";
    QTest::newRow("ja_JP") << "ja_JP" << ":/images/imgs/ja_JP_main_thumbnail.png";
    QTest::newRow("empty") << "" << ":/images/imgs/en_US_main_thumbnail.png";
}

void UpdateWindowTest::background()
{
    QFETCH(QString, language);
    QFETCH(QString, picture);
    // The property has to be set before the window is built, because it is cleared again right
    // after construction.
    qApp->setProperty("currentLanguage", language);
    Update window;
    // An invalid QVariant removes the dynamic property, so the language does not carry over into
    // later tests.
    qApp->setProperty("currentLanguage", QVariant());
    QCOMPARE(UpdateTestAccess(window).backgroundPath(), picture);
    // Twice the 800 by 480 of the content frame in both directions. A null image has size 0 by 0,
    // so this also catches a picture missing from the resources.
    QCOMPARE(QImage(picture).size(), QSize(1600, 960));
}

void UpdateWindowTest::startsEmpty()
{
    // Has to exist before the window, since the expected message is logged during construction.
    MessageLog log;
    Update window;
    UpdateTestAccess access(window);
    QVERIFY(log.contains(QStringLiteral("mainwindow start")));
    QVERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window.GetWindowContentFrame()->size(), QSize(800, 480));
    QVERIFY(access.textLabel()->text().isEmpty());
    QVERIFY(access.detailLabel()->text().isEmpty());
    QCOMPARE(access.progressBar()->value(), 0);
    QCOMPARE(access.progressBar()->size(), QSize(704, 8));
    QVERIFY(access.closeButton()->isEnabled());
    QCOMPARE(access.bandLayout()->contentsMargins(), QMargins(0, 20, 0, 20));
    QCOMPARE(window.findChild<QWidget *>(QStringLiteral("Update_m_textLabel")), access.textLabel());
    QCOMPARE(window.findChild<QWidget *>(QStringLiteral("Update_m_textDetailLabel")), access.detailLabel());
}

void UpdateWindowTest::versionsAndTraceId()
{
    Update window;
    window.setCurrentVersion(QStringLiteral("1.2.8.2345"));
    window.setTraceId(QStringLiteral("t1"));
    QCOMPARE(UpdateTestAccess(window).currentVersion(), QStringLiteral("1.2.8.2345"));
    QCOMPARE(NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::LauncherUpdateExe),
             QStringLiteral("t1"));
    // The trace id sits in the manager's single instance and would otherwise outlast this window.
    window.setTraceId(QString());
}

void UpdateWindowTest::hideDetailLabelOnce()
{
    Update window;
    UpdateTestAccess access(window);
    QVBoxLayout *band = access.bandLayout();
    // Taken before hiding: one item leaves the layout and one stretch enters it, so the number
    // must stay the same.
    const int before = band->count();
    window.hideDetailLabel();
    QVERIFY(access.detailHidden());
    QVERIFY(access.detailLabel()->isHidden());
    QCOMPARE(band->indexOf(access.detailLabel()), -1);
    // The removed line gives way to a stretch at the top.
    QCOMPARE(band->count(), before);
    QVERIFY(band->itemAt(0)->spacerItem());
    QCOMPARE(band->contentsMargins(), QMargins(0, 0, 0, 20));

    // A second call must change nothing. Another stretch would raise the count and put a spacer at
    // index 1 too.
    window.hideDetailLabel();
    QCOMPARE(band->count(), before);
    QVERIFY(band->itemAt(0)->spacerItem());
    QVERIFY(!band->itemAt(1)->spacerItem());
    QCOMPARE(band->contentsMargins(), QMargins(0, 0, 0, 20));
}

void UpdateWindowTest::dragBand_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top edge") << 0 << true;
    // The limit is inclusive: a press at y = 30 still starts a drag, one at 31 does not.
    QTest::newRow("30 px down") << 30 << true;
    QTest::newRow("31 px down") << 31 << false;
    QTest::newRow("the band") << 400 << false;
}

void UpdateWindowTest::dragBand()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    Update window;
    // The window centres itself on the first turn of the event loop.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The start position may be read only after the centring, or that move would be counted as
    // part of the drag.
    QTest::qWait(50);
    UpdateTestAccess access(window);
    const QPoint start = window.pos();
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, y), Qt::LeftButton);
    QCOMPARE(access.dragging(), drags);
    sendMouse(window, QEvent::MouseMove, QPoint(140, y + 25), Qt::LeftButton);
    // The move goes from (100, y) to (140, y + 25), so the window must shift by exactly 40 and 25
    // pixels, or not at all when the press was outside the drag area.
    QCOMPARE(window.pos(), drags ? start + QPoint(40, 25) : start);
    sendMouse(window, QEvent::MouseButtonRelease, QPoint(140, y + 25), Qt::NoButton);
    QVERIFY(!access.dragging());
}

void UpdateWindowTest::disabledCloseButtonShowsItsPicture()
{
    Update window;
    kite_components::KiteIconButton *close = UpdateTestAccess(window).closeButton();
    const QImage enabled = pictureOf(close->GetIconLabel());
    close->setEnabled(false);
    QApplication::processEvents();
    const QImage disabled = pictureOf(close->GetIconLabel());
    // Guards the comparison below: the picture must really have changed on disabling.
    QVERIFY(enabled != disabled);

    kite_components::KiteLabel reference;
    kite_components::IconParams params;
    params.icon_path_ = QStringLiteral(":/images/imgs/Close_disabled.png");
    params.size_ = QSize(24, 24);
    reference.SetIconParams(params);
    // A grab has the size of its widget, so the reference must match the button's label before the
    // images can be equal.
    reference.resize(close->GetIconLabel()->size());
    QCOMPARE(disabled, pictureOf(&reference));
}

void UpdateWindowTest::buttons()
{
    Update window;
    UpdateTestAccess access(window);
    QCOMPARE(access.minimiseButton()->objectName(), QStringLiteral("Update_m_miniBtn"));
    access.minimiseButton()->click();
    // Minimising may take effect later through the window system, so the state is polled.
    QTRY_VERIFY(window.isMinimized());
    access.closeButton()->click();
    QVERIFY(window.hasClosed());
    // Qt still counts a minimised window as visible, so this shows that the close button really
    // closed it.
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(UpdateWindowTest)
#include "tst_updatewindow.moc"
