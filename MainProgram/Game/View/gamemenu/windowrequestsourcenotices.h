#pragma once

#include "NetWork/RequestSourceNotices.h"

#include <QPointer>
#include <QWidget>

// The launch-server client's notices as the launcher's dialogs and toasts over a window (the
// main window in the launcher, a plain one in tests), with the real advisory windows and the
// home page's BIOS layer.
class WindowRequestSourceNotices : public RequestSourceNotices
{
public:
    explicit WindowRequestSourceNotices(QWidget *window) : m_window(window) {}

    QWidget *window() const override { return m_window.data(); }

    void showRetrievalFailure(const QString &name, bool blocking, const QString &body, int code,
                              const QString &okText, QObject *context, std::function<void()> closed,
                              Qt::ConnectionType closing) override;
    void showErrorAndWait(bool blocking, const QString &title, const QString &text, const QStringList &suffixes,
                          bool closeOnNo) override;
    void showErrorToast(const QString &text) override;

    AdvisoryDialogFactory &advisories() override;
    BiosLayerPage &biosLayer() override;

private:
    QPointer<QWidget> m_window;
};
