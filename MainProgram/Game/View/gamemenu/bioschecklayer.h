#pragma once

#include "Content/bioslayerview.h"

class QLabel;

namespace kite_components {
class KiteIconButton;
class KiteLabel;
class KiteTextBrowser;
} // namespace kite_components

// A small card over the top-right of the content page that repeats the BIOS advisory until the
// player closes it: a title, the advisory with a link to the guide and a close button, over a
// blurred and darkened picture of what lies behind it. It keeps 60 px from its parent's right
// edge and 18 px from its top, 336 px wide, as high as its text.
class BIOSCheckLayer : public BiosLayerView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BIOSCheckLayer)

public:
    // Built hidden; a parent is watched for resizes (without one the card is never placed).
    explicit BIOSCheckLayer(QWidget *parent = nullptr);
    ~BIOSCheckLayer() override;

    // Stores the address and rebuilds the texts; an empty address shows the guide sentence
    // without a link.
    void setGuideUrl(const QString &url) override;
    // Places the card, takes a fresh picture of what lies behind it, raises and shows it.
    void showOverlay() override;

    // sClosed: the player closed the card; it is hidden by then.

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QLayout *layout);
    void buildContent(QLayout *layout);
    void relayout();
    void reposition();
    void updateBackdrop();
    void fitLayers();

    QString guideUrl;
    QLabel *backdrop = nullptr;
    kite_components::KiteFrame *tint = nullptr;
    kite_components::KiteFrame *header = nullptr;
    kite_components::KiteIconButton *closeButton = nullptr;
    kite_components::KiteTextBrowser *contentBrowser = nullptr;
    kite_components::KiteLabel *titleLabel = nullptr;
};
