#pragma once

#include "KiteSegmentTextButton.h"

namespace kite_components {

// A checkable segmented-text button with a checkbox picture per check state: a click outside
// the links toggles it, a click on a link only emits segmentClicked.
class WIDGETRY_EXPORT KiteCheckSegTextButton : public KiteSegmentTextButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteCheckSegTextButton)

public:
    KiteCheckSegTextButton(QSize iconSize, const QString &checkedIconPath,
                           const QString &uncheckedIconPath, QWidget *parent = nullptr);
    ~KiteCheckSegTextButton() override = default;
};

} // namespace kite_components
