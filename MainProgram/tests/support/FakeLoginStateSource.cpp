/*
 * Gives login answers set by the test and counts or logs selected calls. Setters and getters share
 * one mutex, so the test may change an answer while another thread asks. Some const queries also
 * record that they were asked, which is why their counter and list are mutable.
 */
#include "FakeLoginStateSource.h"

#include <QMutexLocker>

LoginData FakeLoginStateSource::loginData() const
{
    QMutexLocker lock(&m_mutex);
    // Reads are counted even while the record is still the default one, so a test can check that
    // the code under test asked at all.
    ++m_loginDataReads;
    return m_loginData;
}

QString FakeLoginStateSource::loginTrackId() const
{
    QMutexLocker lock(&m_mutex);
    return m_trackId;
}

IdentityTokenState FakeLoginStateSource::identityTokenState() const
{
    QMutexLocker lock(&m_mutex);
    return m_token;
}

void FakeLoginStateSource::setLoginData(const LoginData &data)
{
    QMutexLocker lock(&m_mutex);
    m_loginData = data;
}

void FakeLoginStateSource::setLoginTrackId(const QString &trackId)
{
    QMutexLocker lock(&m_mutex);
    m_trackId = trackId;
}

void FakeLoginStateSource::setIdentityTokenState(const IdentityTokenState &state)
{
    QMutexLocker lock(&m_mutex);
    m_token = state;
}

int FakeLoginStateSource::loginDataReads() const
{
    QMutexLocker lock(&m_mutex);
    return m_loginDataReads;
}

// Only counts the request: no polling starts, and the token state changes only through
// setIdentityTokenState.
void FakeLoginStateSource::startIdentityTokenPolling()
{
    QMutexLocker lock(&m_mutex);
    ++m_pollingStarts;
}

int FakeLoginStateSource::pollingStarts() const
{
    QMutexLocker lock(&m_mutex);
    return m_pollingStarts;
}

bool FakeLoginStateSource::checkKeyActionAllowed(const QString &, const QString &action, QWidget *) const
{
    QMutexLocker lock(&m_mutex);
    // Logged before answering, so refused actions appear in the list too. The trace id and the
    // parent widget are ignored.
    m_keyActionChecks.append(action);
    return m_keyActionAllowed;
}

void FakeLoginStateSource::setKeyActionAllowed(bool allowed)
{
    QMutexLocker lock(&m_mutex);
    m_keyActionAllowed = allowed;
}

QStringList FakeLoginStateSource::keyActionChecks() const
{
    QMutexLocker lock(&m_mutex);
    return m_keyActionChecks;
}

// The same answer for every trace id.
LoginState FakeLoginStateSource::loginState(const QString &) const
{
    QMutexLocker lock(&m_mutex);
    return m_loginState;
}

void FakeLoginStateSource::setLoginState(LoginState state)
{
    QMutexLocker lock(&m_mutex);
    m_loginState = state;
}
