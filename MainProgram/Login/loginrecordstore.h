#pragma once

#include "Login/logindata.h"

// What the login service needs of the login database: read the stored record, delete it. The
// process one is the login database itself; tests hand the service a stand-in.
class LoginRecordStore
{
public:
    virtual ~LoginRecordStore() = default;

    // The stored record read into data; false when there is none or it cannot be read.
    virtual bool query(LoginData &data) = 0;
    // Deletes the stored record; false when that failed.
    virtual bool clear() = 0;

    // The login database of the process (LoginDbManager::instance, opened at its first use).
    static LoginRecordStore &database();
};
