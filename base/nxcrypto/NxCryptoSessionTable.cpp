/*
 * Keeps sessions in one growing array and looks them up by a linear comparison of key ids. insert
 * takes ownership when it succeeds, find lends the pointer out, and take gives ownership back, so
 * its caller has to call destroyState.
 */
#include "nxcrypto/NxCryptoSessionTable.h"

#include <cstdlib>
#include <cstring>

namespace nxcrypto::core {

SessionTable::~SessionTable()
{
    // Runs when the library unloads: every session still filed is wiped.
    for (std::size_t i = 0; i < m_count; ++i)
        destroyState(m_entries[i].state);
    std::free(m_entries);
}

SessionTable &SessionTable::instance()
{
    static SessionTable table;
    return table;
}

bool SessionTable::insert(const char *keyId, SessionState *state)
{
    if (m_count == m_capacity) {
        const std::size_t capacity = m_capacity ? m_capacity * 2 : 8;
        // On failure realloc leaves the old block in place, so m_entries and m_capacity change
        // only afterwards and the filed sessions survive.
        auto *entries = static_cast<Entry *>(std::realloc(m_entries, capacity * sizeof(Entry)));
        if (!entries)
            return false;
        m_entries = entries;
        m_capacity = capacity;
    }
    Entry &entry = m_entries[m_count++];
    std::memset(entry.keyId, 0, sizeof(entry.keyId));
    std::strncpy(entry.keyId, keyId, sizeof(entry.keyId) - 1);
    entry.state = state;
    return true;
}

std::size_t SessionTable::indexOf(const char *keyId) const
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_entries[i].keyId, keyId) == 0)
            return i;
    }
    return m_count;
}

SessionState *SessionTable::find(const char *keyId) const
{
    const std::size_t i = indexOf(keyId);
    return i < m_count ? m_entries[i].state : nullptr;
}

SessionState *SessionTable::take(const char *keyId)
{
    const std::size_t i = indexOf(keyId);
    if (i == m_count)
        return nullptr;
    SessionState *state = m_entries[i].state;
    // With five entries, taking index 1 moves index 4 there and leaves four. Taking the last one
    // copies it onto itself.
    m_entries[i] = m_entries[--m_count];
    return state;
}

} // namespace nxcrypto::core
