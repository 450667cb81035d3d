#include "KiteLabel.h"
#include "ToastWidget.h"
#include "ContextSwitches.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QPropertyAnimation>
#include <QTest>
#include <QTimer>
#include <QWidget>

// The launcher's main window is found by this class name; it lives in no namespace.
class VeldmakLauncher : public QWidget
{
    Q_OBJECT

public:
    VeldmakLauncher() { setGeometry(100, 100, 600, 400); }
};

using namespace kite_components;

namespace {

QTimer *hideTimer(ToastWidget *toast)
{
    for (QTimer *timer : toast->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->isSingleShot())
            return timer;
    }
    return nullptr;
}

QPropertyAnimation *fadeIn(ToastWidget *toast)
{
    const auto animations = toast->findChildren<QPropertyAnimation *>();
    return animations.isEmpty() ? nullptr : animations.first();
}

// This thread's wake-ups while its event loop runs for the time with nothing to do.
qint64 wakeUpsOfIdleLoop(int ms)
{
    const qint64 before = ContextSwitches::ofThisThread();
    ContextSwitches::idleFor(ms);
    return before < 0 ? -1 : ContextSwitches::ofThisThread() - before;
}

} // namespace

class tst_ToastWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void attachesToMainWindow();
    void showsCentredBelowTop();
    void durationZeroStays();
    void secondTipRestarts();
    void hostMoveHides();
    void minimisedHostShowsNothing();
    void toastAwayWakesNothing_data();
    void toastAwayWakesNothing();
    void nothingAfterShutdown(); // last: the shutdown flag cannot be undone

private:
    VeldmakLauncher *m_main = nullptr;
};

void tst_ToastWidget::initTestCase()
{
    m_main = new VeldmakLauncher;
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

void tst_ToastWidget::attachesToMainWindow()
{
    QDialog dialog;
    auto *inside = new QWidget(&dialog);
    ToastWidget *toast = ToastWidget::instance(inside);
    QCOMPARE(toast->parentWidget(), m_main);
    QCOMPARE(ToastWidget::instance(), toast);
    QVERIFY(toast->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(toast->height(), 48);
}

void tst_ToastWidget::showsCentredBelowTop()
{
    ToastWidget *toast = ToastWidget::instance();
    toast->showTip(QStringLiteral("Saved"), ToastWidget::Success, 3000);
    QVERIFY(toast->isShow());
    QVERIFY(toast->isVisible());
    const QRect host = m_main->frameGeometry();
    QCOMPARE(toast->x(), host.left() + (host.width() - toast->width()) / 2);
    QCOMPARE(toast->y(), host.top() + 48);
    const KiteLabel *text = nullptr;
    for (const KiteLabel *label : toast->findChildren<KiteLabel *>()) {
        if (!label->IsIcon())
            text = label;
    }
    QVERIFY(text);
    QCOMPARE(text->GetText(), QStringLiteral("Saved"));
    toast->hideToast();
    QVERIFY(!toast->isShow());
    QTRY_VERIFY(!toast->isVisible()); // after the fade-out
}

void tst_ToastWidget::minimisedHostShowsNothing()
{
    ToastWidget *toast = ToastWidget::instance();
    m_main->showMinimized();
    toast->showTip(QStringLiteral("Hidden"), ToastWidget::Error, 3000);
    QVERIFY(!toast->isShow());
    QVERIFY(!toast->isVisible());
    m_main->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    QTest::qWait(50); // let the host's own show and resize events pass
}

void tst_ToastWidget::toastAwayWakesNothing_data()
{
    QTest::addColumn<bool>("showFirst");
    QTest::newRow("never shown") << false;
    QTest::newRow("shown with its spinner, then gone") << true;
}

// A toast that is not on screen costs the program nothing: its spinner does not step, and the
// event loop sleeps through a second (a stepping spinner wakes it ten times).
void tst_ToastWidget::toastAwayWakesNothing()
{
    QFETCH(bool, showFirst);
    ToastWidget toast(m_main);
    if (showFirst) {
        toast.showTip(QStringLiteral("Working"), ToastWidget::Normal, 0);
        QVERIFY(toast.isVisible());
        toast.hideToast();
        QTRY_VERIFY(!toast.isVisible());
    }
    // The quietest of three seconds: what the tests before left pending may still fire once, a
    // stepping spinner wakes the loop in every second.
    qint64 wakeUps = -1;
    for (int second = 0; second < 3; ++second) {
        const qint64 these = wakeUpsOfIdleLoop(1000);
        QVERIFY(these >= 0);
        wakeUps = wakeUps < 0 ? these : qMin(wakeUps, these);
    }
    // The loop's own timer ends each wait: one wake-up, and one spare for the system.
    QVERIFY2(wakeUps <= 2, qPrintable(QString::number(wakeUps)));
}

void tst_ToastWidget::durationZeroStays()
{
    ToastWidget *toast = ToastWidget::instance();
    toast->showTip(QStringLiteral("Working"), ToastWidget::Normal, 0);
    QVERIFY(toast->isVisible());
    QVERIFY(!hideTimer(toast)->isActive()); // nothing will take it down by itself
    QTest::qWait(400);
    QVERIFY(toast->isVisible());
    QVERIFY(toast->isShow());
    toast->hideToast();
    QTRY_VERIFY(!toast->isVisible());
}

void tst_ToastWidget::secondTipRestarts()
{
    ToastWidget *toast = ToastWidget::instance();
    toast->showTip(QStringLiteral("First"), ToastWidget::Warning, 3000);
    QTRY_COMPARE(fadeIn(toast)->state(), QAbstractAnimation::Stopped);
    QTest::qWait(50);
    const int before = hideTimer(toast)->remainingTime();
    toast->showTip(QStringLiteral("Second"), ToastWidget::Warning, 3000);
    QVERIFY(hideTimer(toast)->remainingTime() > before);
    QCOMPARE(fadeIn(toast)->state(), QAbstractAnimation::Running); // the fade-in starts over
    toast->hideToast();
    QTRY_VERIFY(!toast->isVisible());
}

void tst_ToastWidget::hostMoveHides()
{
    ToastWidget *toast = ToastWidget::instance();
    toast->showTip(QStringLiteral("Moving"), ToastWidget::Success, 3000);
    QVERIFY(toast->isVisible());
    m_main->move(m_main->pos() + QPoint(30, 20));
    QTRY_VERIFY(!toast->isVisible()); // at once, no fade
    QVERIFY(toast->isShow());          // until its timer runs the fade-out
    toast->hideToast();
}

void tst_ToastWidget::nothingAfterShutdown()
{
    ToastWidget *toast = ToastWidget::instance();
    QTRY_VERIFY(!toast->isVisible());
    QVERIFY(!ToastWidget::isApplicationShuttingDown());
    ToastWidget::beginApplicationShutdown();
    QVERIFY(ToastWidget::isApplicationShuttingDown());
    toast->showTip(QStringLiteral("Late"), ToastWidget::Success, 3000);
    QVERIFY(!toast->isVisible());
    toast->showTip(QPoint(300, 300), QStringLiteral("Late"), ToastWidget::Success, 3000);
    QVERIFY(!toast->isVisible());
    QVERIFY(!toast->isShow());
    delete m_main; // the toast goes with its host
}

QTEST_MAIN(tst_ToastWidget)
#include "tst_toastwidget.moc"
