/*
 * Makes the recording widgets the home page asks for, all writing to the one log. The pointers to
 * the panel and the bar follow the newest one made and turn null once that widget is destroyed.
 */
#include "RecordingContentNeighbours.h"

#include "RecordingBiosLayer.h"
#include "RecordingGamePanel.h"
#include "RecordingSocialBar.h"

RecordingContentNeighbours::RecordingContentNeighbours(MainWindowCallLog &log) : m_log(log) {}

GamePanelView *RecordingContentNeighbours::createGamePanel(QWidget *parent)
{
    auto *panel = new RecordingGamePanel(m_log, parent);
    m_panel = panel;
    return panel;
}

SocialBarView *RecordingContentNeighbours::createSocialBar(QWidget *parent)
{
    auto *bar = new RecordingSocialBar(m_log, parent);
    m_socialBar = bar;
    return bar;
}

BiosLayerView *RecordingContentNeighbours::createBiosLayer(QWidget *parent)
{
    ++m_biosLayers;
    return new RecordingBiosLayer(m_log, parent);
}

RecordingGamePanel *RecordingContentNeighbours::panel() const
{
    // The static cast holds because createGamePanel alone sets m_panel, to a RecordingGamePanel;
    // null stays null.
    return static_cast<RecordingGamePanel *>(m_panel.data());
}

RecordingSocialBar *RecordingContentNeighbours::socialBar() const
{
    return static_cast<RecordingSocialBar *>(m_socialBar.data());
}
