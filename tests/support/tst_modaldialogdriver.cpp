// The modal-dialog driver against plain Qt dialogs: found by name or as the active modal
// widget, buttons clicked in order, and a dialog that a step leaves open ended with a failure.
#include "ModalDialogDriver.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A dialog with an "accept" button (result 1) and a "count" button that only counts.
struct CountingDialog
{
    // Parent of the layout and both buttons, so Qt frees them together with the dialog.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    int counted = 0;

    explicit CountingDialog(const QString &name)
    {
        dialog->setObjectName(name);
        auto *layout = new QVBoxLayout(dialog.get());
        auto *accept = new QPushButton(QStringLiteral("Accept"), dialog.get());
        accept->setObjectName(QStringLiteral("accept"));
        auto *count = new QPushButton(QStringLiteral("Count"), dialog.get());
        count->setObjectName(QStringLiteral("count"));
        layout->addWidget(accept);
        layout->addWidget(count);
        QObject::connect(accept, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        // The lambda keeps the address of this struct, so a CountingDialog must not be moved while
        // its buttons can still be clicked. With the dialog as context object, the connection ends
        // when the dialog is destroyed.
        QObject::connect(count, &QPushButton::clicked, dialog.get(), [this] { ++counted; });
    }
};

} // namespace

// Where a dialog is run, start() comes before exec(): exec() blocks until the dialog closes, so
// the queued steps have to run from inside its event loop. Each test builds its own driver, and no
// state passes between tests.
class TestModalDialogDriver : public QObject
{
    Q_OBJECT

private slots:
    void clicksInOrder_data();
    void clicksInOrder();
    void aDialogLeftOpenIsEnded();
    void aMissingButtonIsAFailure();
    void aDialogThatNeverShowsIsAFailure();
    void aModalDialogWinsOverAWindowOfTheSameName();
};

void TestModalDialogDriver::clicksInOrder_data()
{
    QTest::addColumn<QString>("findBy");
    QTest::newRow("object name") << QStringLiteral("driven_dialog");
    QTest::newRow("active modal widget") << QString();
}

void TestModalDialogDriver::clicksInOrder()
{
    QFETCH(QString, findBy);
    CountingDialog counting(QStringLiteral("driven_dialog"));
    ModalDialogDriver driver(findBy);
    // No real count is -1, so a step that did not run can't be mistaken for one that saw no
    // clicks.
    int countedBeforeAccept = -1;
    driver.click(QStringLiteral("count"))
        .click(QStringLiteral("count"))
        .then([&](QWidget *) { countedBeforeAccept = counting.counted; })
        .click(QStringLiteral("accept"))
        .start();
    // QDialog::accept() makes exec() return 1. The count taken between the clicks must be 2, which
    // shows that the steps ran in the order they were queued.
    QCOMPARE(counting.dialog->exec(), 1);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QCOMPARE(driver.dialog(), counting.dialog.get());
    QCOMPARE(countedBeforeAccept, 2);
}

void TestModalDialogDriver::aDialogLeftOpenIsEnded()
{
    CountingDialog counting(QStringLiteral("driven_dialog"));
    ModalDialogDriver driver(QStringLiteral("driven_dialog"), 200);
    driver.click(QStringLiteral("count")).start();
    // accept() would give 1 and reject() 0, so -99 tells a forced end from an ordinary close.
    QCOMPARE(counting.dialog->exec(), -99);
    QVERIFY(!driver.finished());
    QVERIFY(driver.failure().contains(QLatin1String("still open")));
    QCOMPARE(counting.counted, 1);
}

void TestModalDialogDriver::aMissingButtonIsAFailure()
{
    CountingDialog counting(QStringLiteral("driven_dialog"));
    ModalDialogDriver driver(QStringLiteral("driven_dialog"), 200);
    driver.click(QStringLiteral("no_such_button")).click(QStringLiteral("accept")).start();
    // The result is still 1: the step after the missing button runs and closes the dialog, while
    // the failure stays recorded and finished() stays false.
    QCOMPARE(counting.dialog->exec(), 1);
    QVERIFY(!driver.finished());
    QVERIFY(driver.failure().contains(QLatin1String("no_such_button")));
}

void TestModalDialogDriver::aDialogThatNeverShowsIsAFailure()
{
    ModalDialogDriver driver(QStringLiteral("never_shown"), 100);
    driver.click(QStringLiteral("accept")).start();
    // No exec() runs an event loop here, so QTRY_VERIFY has to process events until the driver
    // reports its failure.
    QTRY_VERIFY(!driver.failure().isEmpty());
    QVERIFY(!driver.finished());
    QVERIFY(driver.failure().contains(QLatin1String("did not show")));
}

void TestModalDialogDriver::aModalDialogWinsOverAWindowOfTheSameName()
{
    // This window has the dialog's name but no "accept" button, and it is shown first, so a lookup
    // by name alone could pick it.
    QWidget window;
    window.setObjectName(QStringLiteral("launcher"));
    window.show();
    CountingDialog counting(QStringLiteral("launcher"));
    ModalDialogDriver driver(QStringLiteral("launcher"));
    driver.click(QStringLiteral("accept")).start();
    QCOMPARE(counting.dialog->exec(), 1);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QCOMPARE(driver.dialog(), counting.dialog.get());
}

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestModalDialogDriver)
#include "tst_modaldialogdriver.moc"
