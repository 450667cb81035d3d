/*
 * Turns each call on the layer into one line of the log it was given; showOverlay also really
 * shows the widget, above its siblings.
 */
#include "RecordingBiosLayer.h"

#include "MainWindowCallLog.h"

RecordingBiosLayer::RecordingBiosLayer(MainWindowCallLog &log, QWidget *parent)
    : BiosLayerView(parent)
    , m_log(log)
{
    // The explicit hide keeps the layer from appearing along with its parent.
    setGeometry(0, 0, 336, 120);
    hide();
}

void RecordingBiosLayer::setGuideUrl(const QString &url)
{
    m_log.record(QStringLiteral("bios.setGuideUrl(%1)").arg(url));
}

void RecordingBiosLayer::showOverlay()
{
    m_log.record(QStringLiteral("bios.showOverlay()"));
    raise();
    show();
}
