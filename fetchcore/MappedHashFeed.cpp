/*
 * Tracks a file by two offsets: wrote moves the written end forward, and whole windows between the
 * handed and the written offset are mapped and submitted to the hasher. Mapped windows queue up in
 * submission order and are unmapped from the front as hashing catches up. The calls run begin,
 * wrote as often as needed, finish, then end; finish gives up the descriptor, and end waits for
 * the hasher before it unmaps what is left.
 */
#include "MappedHashFeed.h"

#include "BlockHasher.h"
#include "Md5State.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int64_t pageSize()
{
    static const int64_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? int64_t(page) : int64_t(4096);
    }();
    return size;
}

} // namespace

// A feed destroyed while active drops its unhashed windows, but still waits for the hasher, which
// may be reading one of them.
MappedHashFeed::~MappedHashFeed()
{
    if (m_hasher)
        end(false);
}

void MappedHashFeed::begin(BlockHasher *hasher, int fd, int64_t offset, Md5State *digest, std::atomic<bool> *failed,
                           size_t window)
{
    if (m_hasher)
        end(false);
    m_hasher = hasher;
    m_fd = fd;
    m_digest = digest;
    m_failed = failed;
    m_window = std::max<size_t>(window, size_t(pageSize()));
    m_handed = offset;
    m_written = offset;
}

void MappedHashFeed::wrote(size_t count)
{
    if (!m_hasher)
        return;
    m_written += int64_t(count);
    // Rounds down to whole windows: with 4 MiB windows and 9 MiB waiting, 8 MiB go out and 1 MiB
    // stays for a later call.
    const int64_t full = (m_written - m_handed) / int64_t(m_window) * int64_t(m_window);
    if (full > 0)
        handOver(m_handed + full);
}

void MappedHashFeed::finish()
{
    if (m_hasher && m_written > m_handed)
        handOver(m_written);
    m_fd = -1;
}

void MappedHashFeed::end(bool hash)
{
    if (!m_hasher)
        return;
    if (!hash)
        m_hasher->dropPending();
    // Must come before releaseAll: unmapping a window the hasher still reads would crash it.
    m_hasher->drain();
    releaseAll();
    m_hasher = nullptr;
    m_fd = -1;
}

// MAP_POPULATE builds the window's page table here, on the writer's side, so the hasher only
// reads.
const char *MappedHashFeed::mapWindow(int fd, int64_t start, size_t length)
{
    void *address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, off_t(start));
    return address == MAP_FAILED ? nullptr : static_cast<const char *>(address);
}

// A window's mapping starts at the page that holds its first byte.
void MappedHashFeed::handOver(int64_t until)
{
    while (m_handed < until) {
        const size_t count = size_t(std::min<int64_t>(until - m_handed, int64_t(m_window)));
        // mmap takes only page-aligned offsets. With 4096-byte pages and m_handed at 5000, the
        // mapping starts at 4096, is 904 bytes longer than the window, and the view begins 904
        // bytes into it.
        const int64_t start = m_handed / pageSize() * pageSize();
        const size_t length = size_t(m_handed - start) + count;
        const char *address = m_fd >= 0 ? mapWindow(m_fd, start, length) : nullptr;
        if (!address) {
            readBack(m_handed, count);
        } else {
            const uint64_t number = m_hasher->submit(m_digest, m_failed, address + (m_handed - start), count);
            m_windows.push_back({address, length, number});
        }
        m_handed += int64_t(count);
        releaseHashed();
    }
}

// The file's bytes read back into the digest, after everything handed over before them.
void MappedHashFeed::readBack(int64_t from, size_t count)
{
    // MD5 depends on byte order, and the hasher works on the same digest, so earlier windows must
    // be finished first.
    m_hasher->drain();
    std::vector<char> buffer(std::min<size_t>(count, 1048576));
    while (count > 0) {
        ssize_t got = m_fd >= 0 ? ::pread(m_fd, buffer.data(), std::min(count, buffer.size()), off_t(from)) : -1;
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the file ends before the expected bytes, which fails the digest just
        // as a read error does.
        if (got <= 0 || !m_digest->update(buffer.data(), size_t(got))) {
            m_failed->store(true);
            return;
        }
        from += got;
        count -= size_t(got);
    }
}

void MappedHashFeed::releaseHashed()
{
    const uint64_t hashed = m_hasher->hashed();
    while (!m_windows.empty() && m_windows.front().view <= hashed) {
        ::munmap(const_cast<char *>(m_windows.front().address), m_windows.front().length);
        m_windows.pop_front();
    }
}

void MappedHashFeed::releaseAll()
{
    for (const Window &window : m_windows)
        ::munmap(const_cast<char *>(window.address), window.length);
    m_windows.clear();
}
