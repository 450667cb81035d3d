#pragma once

#include "Game/View/windowdialoghost.h"

#include <QPointer>
#include <QWidget>

// A dialog host over a plain top-level window that tests and the screenshot program show
// themselves; callbacks run at once.
class PlainWindowDialogHost : public WindowDialogHost
{
public:
    explicit PlainWindowDialogHost(QWidget *window) : m_window(window) {}

    QWidget *window() const override { return m_window.data(); }
    void whenReady(std::function<void()> callback) override
    {
        if (callback)
            callback();
    }

private:
    QPointer<QWidget> m_window;
};
