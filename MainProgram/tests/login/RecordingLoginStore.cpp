/*
 * Answers login-database calls for a test, either by forwarding to an inner store or from a record
 * that a mutex guards. Calls are counted before the choice, so failed ones count too.
 */
#include "RecordingLoginStore.h"

#include <QMutexLocker>

bool RecordingLoginStore::query(LoginData &data)
{
    ++m_queries;
    if (m_inner)
        return m_inner->query(data);
    QMutexLocker lock(&m_mutex);
    if (!m_found)
        return false;
    data = m_record;
    return true;
}

bool RecordingLoginStore::clear()
{
    ++m_clears;
    if (m_inner)
        return m_inner->clear();
    QMutexLocker lock(&m_mutex);
    // A clear that is set to fail keeps the record, so a later query still finds it.
    if (m_clearResult)
        m_found = false;
    return m_clearResult;
}

void RecordingLoginStore::setRecord(const LoginData &record, bool found)
{
    QMutexLocker lock(&m_mutex);
    m_record = record;
    m_found = found;
}

void RecordingLoginStore::setClearResult(bool ok)
{
    QMutexLocker lock(&m_mutex);
    m_clearResult = ok;
}
