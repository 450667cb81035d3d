#include "KiteListWidgetItem.h"

#include "KiteIconTextButton.h"
#include "KiteListWidget.h"

namespace kite_components {

KiteListWidgetItem::KiteListWidgetItem(const QString &text, KiteListWidget *list,
                                       KiteIconTextButton *button)
    : QListWidgetItem(text, nullptr)
    , m_listWidget(list)
    , m_button(button)
{
}

void KiteListWidgetItem::setData(int role, const QVariant &value)
{
    QListWidgetItem::setData(role, value);
    if (role != Qt::DisplayRole)
        return;
    if (m_button)
        m_button->SetText(value.toString());
    if (m_listWidget)
        m_listWidget->ApplyItemButtonWidth(m_button);
}

} // namespace kite_components
