/*
 * Picks recorded calls by a case-sensitive prefix, in their original order.
 */
#include "MainWindowCallLog.h"

QStringList MainWindowCallLog::callsStartingWith(const QString &prefix) const
{
    QStringList found;
    for (const QString &call : m_calls) {
        if (call.startsWith(prefix))
            found << call;
    }
    return found;
}
