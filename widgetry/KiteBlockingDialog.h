#pragma once

#include "KiteDialog.h"
#include "widgetry_global.h"

#include <QMetaObject>

namespace kite_components {

// A dialog run modally by exec(), which blocks the caller in a local event loop and returns the
// result: 1 accepted, 0 rejected or closed, 2 ended by the title close button (with the
// automatic endings on), or whatever done() was given.
class WIDGETRY_EXPORT KiteBlockingDialog : public KiteDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteBlockingDialog)

public:
    KiteBlockingDialog(const QString &name, QWidget *parent, bool autoCloseOnButtons);
    ~KiteBlockingDialog() override;

    int exec();
    int result() const { return m_result; }

public slots:
    virtual void done(int r);
    virtual void accept();
    virtual void reject();

protected:
    void setAutoCloseOnButtonsEnabled(bool enabled);
    void closeEvent(QCloseEvent *event) override;

private:
    struct ExecFrame;

    void connectAutoCloseOnButtons();
    void disconnectAutoCloseOnButtons();
    QWidget *CentringAnchor();

    // Lives on the stack of the running exec(), so that destroying the dialog inside the loop
    // frees nothing that exec() still reads.
    ExecFrame *m_exec = nullptr;
    int m_result = 0;
    bool m_autoClose = false;
    QMetaObject::Connection m_yesConnection;
    QMetaObject::Connection m_noConnection;
    QMetaObject::Connection m_closeConnection;
};

} // namespace kite_components
