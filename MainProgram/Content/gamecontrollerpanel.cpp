/*
 * Puts a GameControllerWidget inside a frame without border or margins, so that the page needs to
 * know only GamePanelView. Queries go down to the widget, its signals come up as the frame's own.
 */
#include "Content/gamecontrollerpanel.h"

#include <QVBoxLayout>

GameControllerPanel::GameControllerPanel(QWidget *parent, GameControllerServices services)
    : GamePanelView(parent)
    , m_panel(new GameControllerWidget(this, std::move(services)))
{
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panel);
    connect(m_panel, &GameControllerWidget::gameExit, this, &GamePanelView::gameExit);
    connect(m_panel, &GameControllerWidget::gameStarted, this, &GamePanelView::gameStarted);
    // Only names set after construction are passed on. The widget is the connection's context, so
    // the connection ends with it.
    connect(this, &QObject::objectNameChanged, m_panel, [this](const QString &name) { m_panel->setObjectName(name); });
}

GameControllerPanel::~GameControllerPanel() = default;

bool GameControllerPanel::isDownLoading() const
{
    return m_panel->isDownLoading() != 0;
}

void GameControllerPanel::retranslateUi()
{
    m_panel->retranslateUi();
}
