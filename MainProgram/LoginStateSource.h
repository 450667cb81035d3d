#pragma once

#include "Login/logindata.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// A snapshot of the identity token: its generation, whether one is held, the token and its
// status.
struct IdentityTokenState
{
    int generation = 0;
    bool hasToken = false;
    QString token;
    int status = 0;
};

// What the launcher reads of the login service. The login service installs itself here; until
// one is installed the empty source answers: nobody logged in, no track id, no token. Reads may
// come from any thread (the event tracker's among them), so an implementation takes its own
// lock.
class LoginStateSource
{
public:
    virtual ~LoginStateSource() = default;

    // A copy of the cached login record.
    virtual LoginData loginData() const;
    // The login track id ("sdk uid"); empty when there is none.
    virtual QString loginTrackId() const;
    virtual IdentityTokenState identityTokenState() const;
    // Starts keeping the identity token fresh; the main window calls it once while it is
    // built. The empty source has nothing to poll.
    virtual void startIdentityTokenPolling();

    // The installed source, or the empty one. The caller keeps the returned pointer for as long
    // as it reads from it, so replacing the source never pulls it away from under a reader.
    static std::shared_ptr<LoginStateSource> current();
    // nullptr puts the empty source back.
    static void install(std::shared_ptr<LoginStateSource> source);
};
