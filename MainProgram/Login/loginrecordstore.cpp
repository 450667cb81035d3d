#include "Login/loginrecordstore.h"

#include "Login/logindbmanager.h"

namespace {

// Reaches the manager at every call, so the database opens on the thread of its first use.
class LoginDbRecordStore final : public LoginRecordStore
{
public:
    bool query(LoginData &data) override { return LoginDbManager::instance().query(data); }
    bool clear() override { return LoginDbManager::instance().clear(); }
};

} // namespace

LoginRecordStore &LoginRecordStore::database()
{
    static LoginDbRecordStore store;
    return store;
}
