#pragma once

#include "nxcrypto/NxCryptoSessionState.h"

#include <cstddef>

namespace nxcrypto::core {

// The process-wide list of keyed sessions, each filed under its key id. Callers hold the core
// lock. Room starts at 8 entries and doubles; removal moves the last entry into the gap.
class SessionTable
{
public:
    SessionTable() = default;
    ~SessionTable();
    SessionTable(const SessionTable &) = delete;
    SessionTable &operator=(const SessionTable &) = delete;

    static SessionTable &instance();

    // Files state under keyId; false (nothing filed) when room cannot be made.
    bool insert(const char *keyId, SessionState *state);
    SessionState *find(const char *keyId) const;
    // Takes the entry out and hands its state over; null when there is none.
    SessionState *take(const char *keyId);

private:
    struct Entry {
        char keyId[kKeyIdCapacity];
        SessionState *state;
    };

    std::size_t indexOf(const char *keyId) const;

    Entry *m_entries = nullptr;
    std::size_t m_count = 0;
    std::size_t m_capacity = 0;
};

} // namespace nxcrypto::core
