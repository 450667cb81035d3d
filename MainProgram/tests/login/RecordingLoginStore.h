#pragma once

#include "Login/loginrecordstore.h"

#include <QMutex>

#include <atomic>

// A login database for the login service under test: it answers with the record the test sets,
// or, made over another store, passes every call on to it; either way it counts the calls.
class RecordingLoginStore : public LoginRecordStore
{
public:
    RecordingLoginStore() = default;
    explicit RecordingLoginStore(LoginRecordStore &inner) : m_inner(&inner) {}

    bool query(LoginData &data) override;
    bool clear() override;

    // What query answers: the record when found, false without touching data when not.
    void setRecord(const LoginData &record, bool found = true);
    void setClearResult(bool ok);

    int queries() const { return m_queries.load(); }
    int clears() const { return m_clears.load(); }

private:
    LoginRecordStore *m_inner = nullptr;
    mutable QMutex m_mutex;
    LoginData m_record;
    bool m_found = false;
    bool m_clearResult = true;
    std::atomic<int> m_queries{0};
    std::atomic<int> m_clears{0};
};
