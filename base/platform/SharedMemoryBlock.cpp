/*
 * Creates or opens a named POSIX shared-memory object and keeps one read-write mapping of it.
 * create() and attach() both get a descriptor, hand it to map() and close it at once, since a
 * mapping lives on without its descriptor. m_data and m_size describe the mapping, while m_name
 * and m_owner decide whether release() also removes the name.
 */
#include "platform/SharedMemoryBlock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray objectName(const QString &name)
{
    return QFile::encodeName(QLatin1Char('/') + name);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SharedMemoryBlock::~SharedMemoryBlock()
{
    release();
}

QString SharedMemoryBlock::pathOf(const QString &name)
{
    return QStringLiteral("/dev/shm/") + name;
}

// Sets m_data and m_size only on success, so a failed call leaves the block unattached with the
// reason in m_error.
bool SharedMemoryBlock::map(int fd, qsizetype size)
{
    void *address = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        m_error = systemError();
        return false;
    }
    m_data = static_cast<char *>(address);
    m_size = size;
    return true;
}

SharedMemoryBlock::CreateResult SharedMemoryBlock::create(const QString &name, qsizetype size)
{
    release();
    m_error.clear();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || size <= 0) {
        m_error = QStringLiteral("invalid name or size");
        return CreateResult::Failed;
    }
    const QByteArray object = objectName(name);
    const int fd = ::shm_open(object.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // errno is tested before further calls can change it.
        const bool exists = errno == EEXIST;
        m_error = systemError();
        return exists ? CreateResult::AlreadyExists : CreateResult::Failed;
    }
    // A fresh object grows zero-filled.
    const bool ready = ::ftruncate(fd, off_t(size)) == 0 ? map(fd, size) : (m_error = systemError(), false);
    ::close(fd);
    // The name was made by this call, so it is removed again; left behind, it would make the next
    // create() answer AlreadyExists.
    if (!ready) {
        ::shm_unlink(object.constData());
        return CreateResult::Failed;
    }
    m_name = name;
    m_owner = true;
    return CreateResult::Created;
}

bool SharedMemoryBlock::attach(const QString &name)
{
    detach();
    m_error.clear();
    const int fd = ::shm_open(objectName(name).constData(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError();
        return false;
    }
    struct stat info {};
    const bool mapped = ::fstat(fd, &info) == 0 && info.st_size > 0 && map(fd, qsizetype(info.st_size));
    if (!mapped && m_error.isEmpty())
        m_error = systemError();
    ::close(fd);
    if (mapped)
        m_name = name;
    return mapped;
}

void SharedMemoryBlock::detach()
{
    if (m_data)
        ::munmap(m_data, size_t(m_size));
    // m_name and m_owner stay as they are, so a creator that detached can still remove the name
    // through release().
    m_data = nullptr;
    m_size = 0;
}

void SharedMemoryBlock::release()
{
    detach();
    if (m_owner && !m_name.isEmpty())
        ::shm_unlink(objectName(m_name).constData());
    m_owner = false;
    m_name.clear();
}
