#pragma once

#include <cstdint>

namespace pipelink {

// The error numbers the host reads through PipelinkLastWin32Error. The library's own cases
// keep the numbers the Windows build reports; failures of Linux calls are mapped onto the
// nearest Win32 number so the host's handling stays the same on both systems.
class Win32Error
{
public:
    static constexpr uint32_t Success = 0;
    static constexpr uint32_t FileNotFound = 2;
    static constexpr uint32_t TooManyOpenFiles = 4;
    static constexpr uint32_t AccessDenied = 5;
    static constexpr uint32_t InvalidHandle = 6;
    static constexpr uint32_t OutOfMemory = 14;
    static constexpr uint32_t NotReady = 21;
    static constexpr uint32_t GenFailure = 31;
    static constexpr uint32_t NotSupported = 50;
    static constexpr uint32_t InvalidParameter = 87;
    static constexpr uint32_t BrokenPipe = 109;
    static constexpr uint32_t DiskFull = 112;
    static constexpr uint32_t AlreadyExists = 183;
    static constexpr uint32_t FilenameTooLong = 206;
    static constexpr uint32_t PipeNotConnected = 233;
    static constexpr uint32_t MoreData = 234;
    static constexpr uint32_t Directory = 267;
    static constexpr uint32_t Timeout = 1460;
    static constexpr uint32_t InvalidState = 5023;

    // The Win32 number for an errno value; 31 (general failure) for one without a match.
    static uint32_t fromErrno(int error);

    // The process-wide last error: written by an atomic exchange, read by a plain load.
    static void store(uint32_t code);
    static void storeErrno(int error) { store(fromErrno(error)); }
    static uint32_t last();
};

} // namespace pipelink
