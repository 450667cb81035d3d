#pragma once

#include "NetWork/BiosLayerPage.h"

#include <QStringList>

// The home page's BIOS layer as a record: "show(<url>)", "hide()" and "update(<url>)", in order.
class RecordingBiosLayerPage : public BiosLayerPage
{
public:
    void showBiosCheckLayer(QWidget *window, const QString &url) override;
    void hideBiosCheckLayer(QWidget *window) override;
    void updateBiosGuideUrl(QWidget *window, const QString &url) override;

    QStringList calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QStringList m_calls;
};
