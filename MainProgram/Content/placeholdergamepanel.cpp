#include "Content/placeholdergamepanel.h"

namespace {

// The panel's column: 52 above, 110 of space, the 60 high button row, the 22 high locate line,
// 4 between each and 20 below; its button row is 310 wide.
constexpr QSize kPanelSize(310, 272);

} // namespace

PlaceholderGamePanel::PlaceholderGamePanel(QWidget *parent) : GamePanelView(parent)
{
    setFixedSize(kPanelSize);
}

PlaceholderGamePanel::~PlaceholderGamePanel() = default;

bool PlaceholderGamePanel::isDownLoading() const
{
    return false;
}

void PlaceholderGamePanel::retranslateUi() {}
