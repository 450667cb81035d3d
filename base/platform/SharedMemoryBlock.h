#pragma once

#include "groundkit_global.h"

#include <QString>
#include <QtGlobal>

// The Linux form of a named file mapping: a POSIX shared-memory object "/<name>" (under
// /dev/shm), mode 0600, mapped read-write. The name outlives every mapping until the creator
// releases the block; a reader that opened it keeps its own mapping after that.
class GROUNDKIT_EXPORT SharedMemoryBlock
{
public:
    enum class CreateResult { Created, AlreadyExists, Failed };

    SharedMemoryBlock() = default;
    // Releases the block.
    ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock &) = delete;
    SharedMemoryBlock &operator=(const SharedMemoryBlock &) = delete;

    // Creates the object named name (no slash) of size bytes, zero-filled, and maps it. A block
    // held before is released first.
    CreateResult create(const QString &name, qsizetype size);
    // Maps an existing object of that name; false when there is none or it cannot be mapped.
    bool attach(const QString &name);
    // Ends this mapping; the name stays.
    void detach();
    // Ends the mapping and removes the name when this block created it.
    void release();

    bool isAttached() const { return m_data != nullptr; }
    char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    QString name() const { return m_name; }
    // The system's text for the last failure.
    QString errorString() const { return m_error; }
    // "/dev/shm/<name>": where the object shows in the file system.
    static QString pathOf(const QString &name);

private:
    bool map(int fd, qsizetype size);

    char *m_data = nullptr;
    qsizetype m_size = 0;
    QString m_name;
    QString m_error;
    bool m_owner = false;
};
