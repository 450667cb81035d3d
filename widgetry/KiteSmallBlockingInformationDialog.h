#pragma once

#include "KiteSmallInformationDialog.h"
#include "widgetry_global.h"

namespace kite_components {

// The small notice with OK and Cancel buttons that end exec() by themselves: OK with 1, Cancel
// with 0, the title close button with 2.
class WIDGETRY_EXPORT KiteSmallBlockingInformationDialog : public KiteSmallInformationDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteSmallBlockingInformationDialog)

public:
    explicit KiteSmallBlockingInformationDialog(const QString &name, QWidget *parent = nullptr);
    ~KiteSmallBlockingInformationDialog() override;

    // An empty text hides the button.
    void SetButtonOkText(const QString &text);
    void SetButtonCancelText(const QString &text);
    // The button row stays shown while either button is.
    void SetButtonOkVisible(bool visible);
    void SetButtonCancelVisible(bool visible);
};

} // namespace kite_components
