#pragma once

#include "Content/bioslayerview.h"

class MainWindowCallLog;

// A BIOS advisory layer that records the calls made of it as "bios.<call>(...)" and shows
// itself on showOverlay; the test emits sClosed.
class RecordingBiosLayer : public BiosLayerView
{
    Q_OBJECT

public:
    RecordingBiosLayer(MainWindowCallLog &log, QWidget *parent);

    void setGuideUrl(const QString &url) override;
    void showOverlay() override;

private:
    MainWindowCallLog &m_log;
};
