#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractButton;

// Drives a modal dialog while the test sits in its exec(): armed before exec(), it waits for the
// dialog to show, then runs its steps one per turn of the event loop. The dialog is the visible
// top-level widget with the given object name, or, without a name, the application's active
// modal widget. A dialog that never shows, or that is still open when the time limit has passed
// after the last step, is ended (done(-99) where the dialog has that slot, else close()) and the
// reason kept in failure(), so the test fails instead of hanging.
//
//     ModalDialogDriver driver(QStringLiteral("my_dialog"));
//     driver.click(QStringLiteral("dialog_default_buttons_default_yes_"));
//     driver.start();
//     const int result = dialog.exec();
//     QVERIFY2(driver.finished(), qPrintable(driver.failure()));
class ModalDialogDriver : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget *dialog)>;
    using ButtonFinder = std::function<QAbstractButton *(QWidget *dialog)>;

    explicit ModalDialogDriver(const QString &dialogName = QString(), int timeoutMs = 10000);
    ~ModalDialogDriver() override;

    // Left-clicks the dialog's child button of that object name, at its centre.
    ModalDialogDriver &click(const QString &buttonName);
    // Left-clicks the button the finder returns (null counts as a failure).
    ModalDialogDriver &click(const ButtonFinder &finder);
    // Any other step on the dialog.
    ModalDialogDriver &then(const Step &step);
    // Starts waiting for the dialog; call it right before exec().
    void start();

    // Every step ran on the dialog.
    bool finished() const { return m_finished && m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QWidget *dialog() const { return m_dialog.data(); }
    // Lets a step report what went wrong; the remaining steps still run.
    void fail(const QString &reason);

    // The visible top-level widget named name (a modal one before others of that name), or the
    // active modal widget when name is empty.
    static QWidget *findDialog(const QString &name);
    // Clicks a visible, enabled button; false when it is not.
    static bool clickButton(QAbstractButton *button);

private:
    void poll();
    void runNextStep();
    void endDialog(const QString &reason);

    const QString m_dialogName;
    const int m_timeoutMs;
    QList<Step> m_steps;
    QTimer m_pollTimer;
    QTimer m_watchdog;
    QPointer<QWidget> m_dialog;
    QString m_failure;
    int m_nextStep = 0;
    bool m_finished = false;
};
