/*
 * Stands in for the social bar in window tests: each override writes one formatted line to the
 * shared call log and does nothing else.
 */
#include "RecordingSocialBar.h"

#include "MainWindowCallLog.h"

RecordingSocialBar::RecordingSocialBar(MainWindowCallLog &log, QWidget *parent)
    : SocialBarView(parent)
    , m_log(log)
{
    setFixedSize(36, 120);
}

void RecordingSocialBar::setCustomServiceEnabled(bool enabled)
{
    m_log.record(QStringLiteral("social.setCustomServiceEnabled(%1)").arg(enabled ? "true" : "false"));
}

void RecordingSocialBar::setItemsForLanguage(const QString &lang)
{
    m_log.record(QStringLiteral("social.setItemsForLanguage(%1)").arg(lang));
}
