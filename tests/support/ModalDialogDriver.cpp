/*
 * Runs queued steps against a dialog whose exec() blocks the caller, using timers that fire inside
 * that nested event loop. start() arms a poll timer and a watchdog; poll() looks for the dialog
 * and hands over to runNextStep(), which takes one step per turn by queuing itself again. Both
 * click() overloads end in then(), so clicks and other steps share one list and run in the order
 * they were added. The first failure recorded is the one kept, and it makes finished() false even
 * when the steps ran to the end.
 */
#include "ModalDialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QWidget>

namespace {

constexpr int kPollMs = 10;

} // namespace

ModalDialogDriver::ModalDialogDriver(const QString &dialogName, int timeoutMs)
    : m_dialogName(dialogName), m_timeoutMs(timeoutMs)
{
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &ModalDialogDriver::poll);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        endDialog(m_dialog ? QStringLiteral("the dialog was still open after the last step")
                           : QStringLiteral("the dialog did not show"));
    });
}

ModalDialogDriver::~ModalDialogDriver() = default;

ModalDialogDriver &ModalDialogDriver::click(const QString &buttonName)
{
    return click([this, buttonName](QWidget *dialog) -> QAbstractButton * {
        auto *button = dialog->findChild<QAbstractButton *>(buttonName);
        // This reason names the button. The overload below then reports its generic one for the
        // null returned here, but fail() keeps the first.
        if (!button)
            fail(QStringLiteral("no button named %1").arg(buttonName));
        return button;
    });
}

ModalDialogDriver &ModalDialogDriver::click(const ButtonFinder &finder)
{
    return then([this, finder](QWidget *dialog) {
        QAbstractButton *button = finder(dialog);
        if (!button) {
            fail(QStringLiteral("no button to click"));
            return;
        }
        if (!clickButton(button))
            fail(QStringLiteral("button %1 is hidden or disabled").arg(button->objectName()));
    });
}

ModalDialogDriver &ModalDialogDriver::then(const Step &step)
{
    m_steps.append(step);
    return *this;
}

void ModalDialogDriver::start()
{
    // Progress is reset, but the steps and a recorded failure are kept: a second start() replays
    // the same steps, and an earlier failure still makes finished() false.
    m_finished = false;
    m_nextStep = 0;
    m_dialog.clear();
    m_pollTimer.start();
    m_watchdog.start(m_timeoutMs);
}

void ModalDialogDriver::fail(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
}

QWidget *ModalDialogDriver::findDialog(const QString &name)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (name.isEmpty() || (modal && modal->objectName() == name))
        return modal;
    // A dialog may share its name with the window it belongs to: a modal one comes first.
    QWidget *plain = nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (!top->isVisible() || top->objectName() != name)
            continue;
        if (top->isModal())
            return top;
        if (!plain)
            plain = top;
    }
    return plain;
}

bool ModalDialogDriver::clickButton(QAbstractButton *button)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    return true;
}

// Once the dialog shows, its exec() still has a turn of its own to take (placing the dialog);
// the first step runs a turn later.
void ModalDialogDriver::poll()
{
    QWidget *found = findDialog(m_dialogName);
    if (!found)
        return;
    m_pollTimer.stop();
    m_dialog = found;
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &ModalDialogDriver::runNextStep); });
}

void ModalDialogDriver::runNextStep()
{
    if (!m_dialog) {
        fail(QStringLiteral("the dialog went away before step %1").arg(m_nextStep + 1));
        m_finished = true;
        m_watchdog.stop();
        return;
    }
    if (m_nextStep < m_steps.size()) {
        // The step is copied and the index advanced before the call, so a step may itself add
        // steps with then() without invalidating what is running. With two steps the first leaves
        // the index at 1, which queues another turn; the second leaves it at 2, which ends the
        // run.
        const Step step = m_steps.at(m_nextStep++);
        step(m_dialog.data());
    }
    if (m_nextStep < m_steps.size()) {
        QTimer::singleShot(0, this, &ModalDialogDriver::runNextStep);
        return;
    }
    // The last step usually ends the dialog, and with it the caller's exec(); the watchdog ends
    // a dialog that stays.
    m_finished = true;
    // A dialog that is still up gets a fresh, full time limit to close, whatever the steps have
    // used.
    if (m_dialog && m_dialog->isVisible())
        m_watchdog.start(m_timeoutMs);
    else
        m_watchdog.stop();
}

void ModalDialogDriver::endDialog(const QString &reason)
{
    m_pollTimer.stop();
    if (!m_dialog) {
        fail(reason);
        return;
    }
    if (!m_dialog->isVisible())
        return;
    fail(reason);
    // invokeMethod() returns false for a widget without an invokable done(int). The result -99
    // differs from QDialog's Accepted (1) and Rejected (0), so exec() does not appear to have
    // ended normally.
    if (!QMetaObject::invokeMethod(m_dialog.data(), "done", Qt::DirectConnection, Q_ARG(int, -99)))
        m_dialog->close();
}
