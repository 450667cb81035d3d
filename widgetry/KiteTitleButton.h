#pragma once

#include "KiteIconButton.h"

namespace kite_components {

// A minimise or close button of a frameless window's own top bar: a 24 x 24 picture per state,
// optionally on a background while hovered.
class WIDGETRY_EXPORT KiteTitleButton : public KiteIconButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteTitleButton)

public:
    KiteTitleButton(const QString &objectName, QWidget *parent);
    ~KiteTitleButton() override = default;

    // The picture of every state.
    void SetPicture(const QString &path);
    // The picture of the given states.
    void SetPicture(const StateMap &states, const QString &path);
    void SetHoverBackground(const QString &color);
};

} // namespace kite_components
