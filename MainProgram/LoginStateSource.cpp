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

void LoginStateSource::startIdentityTokenPolling() {}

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
