#pragma once

// The C interface of the game pipe: at most one server per process, serving one authenticated
// game client per pipe name. Every function returns 1 for success and 0 for failure unless
// noted, never throws, and leaves a Win32-style error number for PipelinkLastWin32Error().
//
// Strings are NUL-terminated UTF-16 (QString::utf16() can be passed as it is).

#include "pipelink_global.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

typedef char16_t PipelinkChar;

typedef void (*PipelinkRestartCallback)(uint64_t requestId, uint32_t code, void *user);
typedef void (*PipelinkStateCallback)(int32_t event, void *user);

// Event of PipelinkStateCallback: a client has connected (before it is checked).
#define PIPELINK_EVENT_CLIENT_CONNECTED 1

// Read only during PipelinkStart; the caller keeps ownership.
typedef struct PipelinkConfig {
    const PipelinkChar *pipeName;             // "\\.\pipe\..." (see PipelinkGeneratePipeName)
    const PipelinkChar *gameDir;              // the game's binaries folder
    PipelinkRestartCallback onRestartRequest; // required; called on the worker thread
    void *user;                               // handed back to both callbacks
    PipelinkStateCallback onState;            // optional; called on the worker thread
} PipelinkConfig;

PIPELINK_EXPORT int PipelinkStart(const PipelinkConfig *config);
PIPELINK_EXPORT void PipelinkStop(void);
PIPELINK_EXPORT int PipelinkRecreate(const PipelinkChar *pipeName);
PIPELINK_EXPORT int PipelinkGeneratePipeName(PipelinkChar *buffer, uint32_t capacity);
PIPELINK_EXPORT int PipelinkReplyRestart(uint64_t requestId, uint32_t accepted, uint32_t code);
PIPELINK_EXPORT int PipelinkIsAuthenticated(void);
PIPELINK_EXPORT uint32_t PipelinkLastWin32Error(void);

#ifdef __cplusplus
}
#endif
