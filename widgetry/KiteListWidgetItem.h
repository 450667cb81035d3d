#pragma once

#include "widgetry_global.h"

#include <QListWidgetItem>
#include <QPointer>

namespace kite_components {

class KiteIconTextButton;
class KiteListWidget;

// The QListWidgetItem face of one row of a KiteListWidget: it belongs to no view, and a new
// display text is passed on to the row's button.
class WIDGETRY_EXPORT KiteListWidgetItem : public QListWidgetItem
{
public:
    KiteListWidgetItem(const QString &text, KiteListWidget *list, KiteIconTextButton *button);
    ~KiteListWidgetItem() override = default;

    void setData(int role, const QVariant &value) override;

private:
    QPointer<KiteListWidget> m_listWidget;
    QPointer<KiteIconTextButton> m_button;
};

} // namespace kite_components
