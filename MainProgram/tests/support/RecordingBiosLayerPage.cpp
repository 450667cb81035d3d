/*
 * Writes each call as text to one list, in call order; a call with a null window leaves no entry.
 */
#include "RecordingBiosLayerPage.h"

void RecordingBiosLayerPage::showBiosCheckLayer(QWidget *window, const QString &url)
{
    if (window)
        m_calls.append(QStringLiteral("show(%1)").arg(url));
}

void RecordingBiosLayerPage::hideBiosCheckLayer(QWidget *window)
{
    if (window)
        m_calls.append(QStringLiteral("hide()"));
}

void RecordingBiosLayerPage::updateBiosGuideUrl(QWidget *window, const QString &url)
{
    if (window)
        m_calls.append(QStringLiteral("update(%1)").arg(url));
}
