/*
 * Keeps one process-wide login source behind a mutex and gives the base class inert answers, so
 * callers can ask about the login before anything is installed. install() replaces the shared
 * pointer and current() hands out a copy of it, both under the same lock; calls on the returned
 * object then run outside that lock.
 */
#include "LoginStateSource.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_mutex;
std::shared_ptr<LoginStateSource> g_installed;

const std::shared_ptr<LoginStateSource> &emptySource()
{
    static const std::shared_ptr<LoginStateSource> source = std::make_shared<LoginStateSource>();
    return source;
}

} // namespace

LoginData LoginStateSource::loginData() const
{
    return {};
}

QString LoginStateSource::loginTrackId() const
{
    return {};
}

IdentityTokenState LoginStateSource::identityTokenState() const
{
    return {};
}

LoginState LoginStateSource::loginState(const QString &) const
{
    return LoginState::NotLoggedIn;
}

bool LoginStateSource::checkKeyActionAllowed(const QString &, const QString &, QWidget *) const
{
    return true;
}

void LoginStateSource::keyActionLoginCheck(QWidget *, const QString &, std::function<void()> onContinue,
                                           std::function<void()>, const QString &)
{
    // An empty std::function throws when called, hence the test. The cancel callback is left
    // unnamed because nothing is refused here.
    if (onContinue)
        onContinue();
}

void LoginStateSource::startIdentityTokenPolling()
{
}

void LoginStateSource::logOut(const QString &, bool)
{
}

QMetaObject::Connection LoginStateSource::onLoginStateChanged(QObject *,
                                                              std::function<void(LoginState, const QString &)>)
{
    return {};
}

std::shared_ptr<LoginStateSource> LoginStateSource::current()
{
    QMutexLocker lock(&g_mutex);
    return g_installed ? g_installed : emptySource();
}

void LoginStateSource::install(std::shared_ptr<LoginStateSource> source)
{
    QMutexLocker lock(&g_mutex);
    g_installed = std::move(source);
}
