#pragma once

#include "Content/contentpageneighbours.h"

#include <QPointer>

class MainWindowCallLog;
class RecordingGamePanel;
class RecordingSocialBar;

// Hands the home page a recording game panel, social bar and BIOS layer, all recording into
// one log, and keeps a guarded pointer to the panel and the bar and a count of the layers.
class RecordingContentNeighbours : public ContentPageNeighbours
{
public:
    explicit RecordingContentNeighbours(MainWindowCallLog &log);

    GamePanelView *createGamePanel(QWidget *parent) override;
    SocialBarView *createSocialBar(QWidget *parent) override;
    BiosLayerView *createBiosLayer(QWidget *parent) override;

    RecordingGamePanel *panel() const;
    RecordingSocialBar *socialBar() const;
    int biosLayersMade() const { return m_biosLayers; }

private:
    MainWindowCallLog &m_log;
    QPointer<GamePanelView> m_panel;
    QPointer<SocialBarView> m_socialBar;
    int m_biosLayers = 0;
};
