#pragma once

#include "Game/View/windowdialoghost.h"

#include <QObject>
#include <QPointer>

// The launcher's dialog host: the main window that is the anchor or one of its ancestors.
class LauncherDialogHost : public WindowDialogHost
{
public:
    explicit LauncherDialogHost(QObject *anchor) : m_anchor(anchor) {}

    QWidget *window() const override;
    void whenReady(std::function<void()> callback) override;

private:
    QPointer<QObject> m_anchor;
};
