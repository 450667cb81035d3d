/*
 * Each setter writes its name and arguments to the log and does nothing more: no value is kept or
 * passed to the base class, so the log is where a test sees them.
 */
#include "RecordingBottomBar.h"

#include "MainWindowCallLog.h"

RecordingBottomBar::RecordingBottomBar(MainWindowCallLog &log, QWidget *parent)
    : BottomBarView(parent), m_log(log)
{
    setObjectName(QStringLiteral("RecordingBottomBar"));
}

void RecordingBottomBar::setLogoSize(const QSize &size)
{
    // A size of 120 by 40 is logged as bottomBar.setLogoSize(120,40).
    m_log.record(QStringLiteral("bottomBar.setLogoSize(%1,%2)").arg(size.width()).arg(size.height()));
}

void RecordingBottomBar::setLogoPath(const QString &path)
{
    m_log.record(QStringLiteral("bottomBar.setLogoPath(%1)").arg(path));
}

void RecordingBottomBar::setGameIcon(const QString &path)
{
    m_log.record(QStringLiteral("bottomBar.setGameIcon(%1)").arg(path));
}

void RecordingBottomBar::setGameName(const QString &name)
{
    m_log.record(QStringLiteral("bottomBar.setGameName(%1)").arg(name));
}
