/*
 * Runs a dialog modally by blocking exec() in a local event loop until done(), a close or
 * destruction ends it. These endings share an ExecFrame on exec()'s stack: they mark it stopped
 * and exit the loop, and done() and closeEvent also store the result there. With automatic endings
 * on, the Yes, No and title close buttons lead to done() with 1, 0 and 2.
 */
#include "KiteBlockingDialog.h"

#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace kite_components {

struct KiteBlockingDialog::ExecFrame
{
    QEventLoop loop;
    int result = 0;
    bool stopped = false;
};

KiteBlockingDialog::KiteBlockingDialog(const QString &name, QWidget *parent,
                                       bool autoCloseOnButtons)
    : KiteDialog(name, parent)
{
    setWindowModality(Qt::ApplicationModal);
    setAutoCloseOnButtonsEnabled(autoCloseOnButtons);
}

KiteBlockingDialog::~KiteBlockingDialog()
{
    if (m_exec) {
        m_exec->stopped = true;
        m_exec->loop.exit();
        m_exec = nullptr;
    }
    disconnectAutoCloseOnButtons();
}

QWidget *KiteBlockingDialog::CentringAnchor()
{
    if (QWidget *parent = parentWidget())
        return parent;
    if (QWidget *root = GetRootParentWindow(this))
        return root;
    // The main window need not be a QMainWindow; the program names it to the style manager.
    return KiteStyleManager::Instance()->GetMainWindow().data();
}

int KiteBlockingDialog::exec()
{
    if (m_exec) {
        qWarning() << "KiteBlockingDialog::exec: already running" << this;
        return -1;
    }
    ExecFrame frame;
    m_exec = &frame;
    m_result = 0;
    // Both show() and the loop run other code that may delete the dialog, so members are touched
    // afterwards only if this pointer is still set.
    const QPointer<KiteBlockingDialog> self(this);

    show();
    if (!self)
        return frame.result;
    QTimer::singleShot(0, this, [this, anchor = QPointer<QWidget>(CentringAnchor())] {
        MoveToCenter(anchor.data());
    });
    // done() may already have run during show(). Exiting a loop that has not started does not
    // prevent a later exec() from blocking, hence the flag.
    if (!frame.stopped)
        frame.loop.exec();

    // The dialog may have been destroyed inside the loop; then only the frame is left.
    if (!self)
        return frame.result;
    m_exec = nullptr;
    return m_result;
}

// The frame is marked stopped before close(), so closeEvent leaves the result alone; otherwise a
// custom code such as 5 would become 0.
void KiteBlockingDialog::done(int r)
{
    m_result = r;
    if (m_exec) {
        m_exec->result = r;
        m_exec->stopped = true;
        m_exec->loop.exit();
    }
    if (isVisible())
        close();
}

void KiteBlockingDialog::accept()
{
    done(1);
}

void KiteBlockingDialog::reject()
{
    done(0);
}

void KiteBlockingDialog::setAutoCloseOnButtonsEnabled(bool enabled)
{
    // Returning on no change prevents a second set of connections, which would end the dialog
    // twice per click.
    if (enabled == m_autoClose)
        return;
    m_autoClose = enabled;
    if (enabled)
        connectAutoCloseOnButtons();
    else
        disconnectAutoCloseOnButtons();
}

void KiteBlockingDialog::connectAutoCloseOnButtons()
{
    m_yesConnection = connect(this, &KiteDialog::sButtonYesClicked, this,
                              &KiteBlockingDialog::accept);
    m_noConnection = connect(this, &KiteDialog::sButtonNoClicked, this,
                             &KiteBlockingDialog::reject);
    m_closeConnection = connect(this, &KiteWindow::sCloseButtonClicked, this,
                                [this] { done(2); });
}

void KiteBlockingDialog::disconnectAutoCloseOnButtons()
{
    disconnect(m_yesConnection);
    disconnect(m_noConnection);
    disconnect(m_closeConnection);
}

void KiteBlockingDialog::closeEvent(QCloseEvent *event)
{
    if (m_exec && !m_exec->stopped) {
        if (m_result != 1 && m_result != 2)
            m_result = 0;
        m_exec->result = m_result;
        m_exec->stopped = true;
        m_exec->loop.exit();
    }
    KiteDialog::closeEvent(event);
}

} // namespace kite_components
