#pragma once

#include "KiteIconTextButton.h"

namespace kite_components {

// Icon only: close buttons, arrows and the like.
class WIDGETRY_EXPORT KiteIconButton : public KiteIconTextButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteIconButton)

public:
    explicit KiteIconButton(QWidget *parent = nullptr);
    ~KiteIconButton() override = default;
};

} // namespace kite_components
