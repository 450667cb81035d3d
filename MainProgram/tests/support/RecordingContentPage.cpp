/*
 * Logs the page's creation and then the calls that tell it to do something; asking whether it
 * downloads leaves no line.
 */
#include "RecordingContentPage.h"

#include "MainWindowCallLog.h"

RecordingContentPage::RecordingContentPage(MainWindowCallLog &log, const QString &lang, QWidget *parent)
    : ContentPageView(parent), m_log(log)
{
    setObjectName(QStringLiteral("RecordingContentPage"));
    // Logged in the constructor, so this line comes before any other that the page writes.
    m_log.record(QStringLiteral("content.created(%1)").arg(lang));
}

void RecordingContentPage::cleanupBeforeExit()
{
    m_log.record(QStringLiteral("content.cleanupBeforeExit()"));
}

void RecordingContentPage::onLanguageChanged(const QString &lang)
{
    m_log.record(QStringLiteral("content.onLanguageChanged(%1)").arg(lang));
}

void RecordingContentPage::reloadContent(const QString &lang)
{
    m_log.record(QStringLiteral("content.reloadContent(%1)").arg(lang));
}
