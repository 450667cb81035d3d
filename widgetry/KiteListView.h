#pragma once

#include "widgetry_global.h"

#include <QListView>
#include <QPointer>

namespace kite_components {

class KiteScrollBar;

// A list view for the launcher's dark self-painted panels: transparent, frameless, read-only,
// scrolled per pixel, with a thin overlay bar in place of the native ones; optionally as tall
// as all its rows.
class WIDGETRY_EXPORT KiteListView : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteListView)

public:
    explicit KiteListView(QWidget *parent = nullptr);
    ~KiteListView() override = default;

    void SetHeightAdaptive(bool adaptive);
    void SetOverlayScrollBarEnabled(bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    bool m_heightAdaptive = false;
    QPointer<KiteScrollBar> m_overlayScrollBar;
};

} // namespace kite_components
