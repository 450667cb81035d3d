#include "KiteCheckSegTextButton.h"

namespace kite_components {

KiteCheckSegTextButton::KiteCheckSegTextButton(QSize iconSize, const QString &checkedIconPath,
                                               const QString &uncheckedIconPath, QWidget *parent)
    : KiteSegmentTextButton(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
    SetIconVisible(true);
    SetTextVisible(true);
    const QSize size = iconSize.isValid() ? iconSize : QSize(16, 16);
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked}) {
        IconParams params;
        const QString &given = check == Qt::Checked ? checkedIconPath : uncheckedIconPath;
        params.icon_path_ = !given.isEmpty() ? given
                            : check == Qt::Checked
                                ? QStringLiteral(":/kite_components/imgs/checkbox_checked.png")
                                : QStringLiteral(":/kite_components/imgs/checkbox_unchecked.png");
        params.size_ = size;
        SetIconParams({{Normal, check}, {Hover, check}, {Pressed, check}, {Disabled, check}},
                      params);
    }
}

} // namespace kite_components
