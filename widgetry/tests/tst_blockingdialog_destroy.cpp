// A blocking dialog destroyed while its exec() runs: exec returns the result stored so far and
// touches nothing of the freed dialog. This program runs under AddressSanitizer, which turns
// any such touch into a failure.
#include "KiteBlockingDialog.h"
#include "KiteFrame.h"
#include "KiteStyleManager.h"
#include "WidgetryResources.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kite_components;

class tst_BlockingDialogDestroy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void destroyDuringExec_data();
    void destroyDuringExec();
    void destroyAfterExecReturned();
};

void tst_BlockingDialogDestroy::initTestCase()
{
    WidgetryResources::ensureRegistered();
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void tst_BlockingDialogDestroy::destroyDuringExec_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<bool>("dimsParent");
    QTest::addColumn<int>("endedWith"); // -1: destroyed while still running
    QTest::addColumn<int>("expected");
    QTest::newRow("top-level") << false << false << -1 << 0;
    QTest::newRow("over a window") << true << false << -1 << 0;
    QTest::newRow("dimming the window below") << true << true << -1 << 0;
    // Ended and destroyed in the same turn, before exec has returned: the result survives.
    QTest::newRow("ended with 5, then destroyed") << true << true << 5 << 5;
}

void tst_BlockingDialogDestroy::destroyDuringExec()
{
    QFETCH(bool, withParent);
    QFETCH(bool, dimsParent);
    QFETCH(int, endedWith);
    QFETCH(int, expected);
    KiteWindow host(QStringLiteral("host"));
    host.SetContentFixedSize(400, 300);
    host.show();
    auto *dialog = new KiteBlockingDialog(QStringLiteral("doomed"), withParent ? &host : nullptr,
                                          true);
    dialog->SetParentWindowMaskAutoShowOrHide(dimsParent);
    QPointer<KiteBlockingDialog> guard(dialog);
    // Destroyed from inside its own loop, two turns in: after exec has shown and placed it.
    QTimer::singleShot(0, [dialog, endedWith] {
        QTimer::singleShot(0, [dialog, endedWith] {
            if (endedWith >= 0)
                dialog->done(endedWith);
            delete dialog;
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&guard] {
        if (guard)
            guard->done(-99);
    });
    watchdog.start(60000);
    const int result = dialog->exec();
    QCOMPARE(result, expected);
    QVERIFY(guard.isNull());
    QCOMPARE(host.GetShadowContentFrame()->MaskLayerCount(), 0);
}

void tst_BlockingDialogDestroy::destroyAfterExecReturned()
{
    auto dialog = std::make_unique<KiteBlockingDialog>(QStringLiteral("kept"), nullptr, true);
    KiteBlockingDialog *raw = dialog.get();
    QTimer::singleShot(0, raw, [raw] { QTimer::singleShot(0, raw, [raw] { raw->done(5); }); });
    QCOMPARE(dialog->exec(), 5);
    dialog.reset(); // the ordinary order: exec has returned, then the owner frees the dialog
    QTest::qWait(10);
}

QTEST_MAIN(tst_BlockingDialogDestroy)
#include "tst_blockingdialog_destroy.moc"
