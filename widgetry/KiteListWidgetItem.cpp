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
    // The item keeps its edit text as its display text, so both change what the row shows.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return;
    if (m_button)
        m_button->SetText(value.toString());
    if (m_listWidget)
        m_listWidget->ApplyItemButtonWidth(m_button);
}

} // namespace kite_components
