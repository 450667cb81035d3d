#include "KiteLabel.h"
#include "ToastWidget.h"

#include <QApplication>
#include <QDialog>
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
