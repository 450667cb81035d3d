#pragma once

#include "KiteIconTextButton.h"

namespace kite_components {

// A checkable icon-and-text button whose icon is a checkbox picture per check state.
class WIDGETRY_EXPORT KiteCheckButton : public KiteIconTextButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteCheckButton)

public:
    KiteCheckButton(QSize iconSize, const QString &checkedIconPath,
                    const QString &uncheckedIconPath, QWidget *parent = nullptr);
    ~KiteCheckButton() override = default;
};

} // namespace kite_components
