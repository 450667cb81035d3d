#pragma once

#include "KiteFrame.h"

#include <QString>

// What the home page uses of the BIOS advisory layer it lays over itself.
class BiosLayerView : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BiosLayerView)

public:
    explicit BiosLayerView(QWidget *parent = nullptr) : KiteFrame(parent) {}
    ~BiosLayerView() override = default;

    // Stores the guide address and rebuilds the advisory texts with it.
    virtual void setGuideUrl(const QString &url) = 0;
    // Lays the layer out, refreshes its texts, raises and shows it.
    virtual void showOverlay() = 0;

signals:
    // The player closed the layer.
    void sClosed();
};
