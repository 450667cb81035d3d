// libcurl is opened on the first transfer, not at program start: the library and the more than
// twenty it brings (GnuTLS, LDAP, SSH, RTMP, ...) are all bound at load time, which cost every
// start of the launcher its share before the first window could be shown. The functions the
// suite calls are defined here under their own names and forward to the library once it is open,
// so callers include <curl/curl.h> and call curl as ever.
#include "CurlLibrary.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

// The soname of the ABI <curl/curl.h> describes.
constexpr const char *kFileName = "libcurl.so.4";

struct State
{
    // Recursive: libcurl's own calls of its public functions reach the forwarders below too
    // (they come first in the lookup), also from within curl_global_init run at the open.
    std::recursive_mutex mutex;
    void *handle = nullptr;
    bool opened = false;
    // curl_global_init asked for before the library was open: done when it opens.
    bool globalInitPending = false;
    long globalInitFlags = 0;
};

// Never destroyed: static destructors (the download manager's) still call curl at exit.
State &state()
{
    static State *const instance = new State;
    return *instance;
}

using GlobalInit = CURLcode (*)(long);

void *openLocked(State &current)
{
    if (current.opened)
        return current.handle;
    current.opened = true;
    current.handle = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!current.handle) {
        std::fprintf(stderr, "[fetchcore] cannot load %s: %s\n", kFileName, dlerror());
        return nullptr;
    }
    if (current.globalInitPending) {
        if (auto init = reinterpret_cast<GlobalInit>(dlsym(current.handle, "curl_global_init")))
            init(current.globalInitFlags);
    }
    return current.handle;
}

// The library's function, opening the library first; null when it cannot be loaded.
void *function(const char *name)
{
    State &current = state();
    std::lock_guard<std::recursive_mutex> lock(current.mutex);
    void *handle = openLocked(current);
    return handle ? dlsym(handle, name) : nullptr;
}

// The library's function only when the library is open already: what releases or reports on a
// handle has nothing to do when no handle can exist.
void *functionIfOpen(const char *name)
{
    State &current = state();
    std::lock_guard<std::recursive_mutex> lock(current.mutex);
    return current.handle ? dlsym(current.handle, name) : nullptr;
}

void *cachedIfOpen(std::atomic<void *> &cached, const char *name)
{
    void *found = cached.load(std::memory_order_acquire);
    if (!found) {
        found = functionIfOpen(name);
        if (found)
            cached.store(found, std::memory_order_release);
    }
    return found;
}

// The options' third argument, taken by the type class its number encodes (as curl reads it).
struct OptionValue
{
    long number = 0;
    void *pointer = nullptr;
    curl_off_t offset = 0;
    enum { Number, Pointer, Offset } kind = Number;
};

OptionValue readOption(int option, va_list arguments)
{
    OptionValue value;
    if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        value.kind = OptionValue::Offset;
        value.offset = va_arg(arguments, curl_off_t);
    } else if (option >= CURLOPTTYPE_OBJECTPOINT) {
        value.kind = OptionValue::Pointer;
        value.pointer = va_arg(arguments, void *);
    } else {
        value.number = va_arg(arguments, long);
    }
    return value;
}

template<typename Handle, typename Option, typename Result>
Result setOption(const char *name, Handle handle, Option option, const OptionValue &value, Result unavailable)
{
    using Setter = Result (*)(Handle, Option, ...);
    static const auto setter = reinterpret_cast<Setter>(function(name));
    if (!setter)
        return unavailable;
    switch (value.kind) {
    case OptionValue::Offset:
        return setter(handle, option, value.offset);
    case OptionValue::Pointer:
        return setter(handle, option, value.pointer);
    case OptionValue::Number:
        break;
    }
    return setter(handle, option, value.number);
}

} // namespace

// A forwarder that opens the library; `unavailable` is what the call answers when it cannot.
#define FETCHCORE_CURL_FORWARD(result, name, parameters, arguments, unavailable)                       \
    extern "C" FETCHCORE_EXPORT result name parameters                                                 \
    {                                                                                                  \
        static const auto target = reinterpret_cast<decltype(&::name)>(function(#name));               \
        if (!target)                                                                                   \
            return unavailable;                                                                        \
        return target arguments;                                                                       \
    }

// A forwarder for a call on a handle or list only an open library can have made. Its function
// is looked up until the library is open, then kept.
#define FETCHCORE_CURL_FORWARD_IF_OPEN(result, name, parameters, arguments, unavailable)               \
    extern "C" FETCHCORE_EXPORT result name parameters                                                 \
    {                                                                                                  \
        static std::atomic<void *> cached{nullptr};                                                    \
        const auto target = reinterpret_cast<decltype(&::name)>(cachedIfOpen(cached, #name));          \
        if (!target)                                                                                   \
            return unavailable;                                                                        \
        return target arguments;                                                                       \
    }

extern "C" FETCHCORE_EXPORT CURLcode curl_global_init(long flags)
{
    State &current = state();
    {
        std::lock_guard<std::recursive_mutex> lock(current.mutex);
        if (!current.opened) {
            current.globalInitPending = true;
            current.globalInitFlags = flags;
            return CURLE_OK;
        }
    }
    static const auto target = reinterpret_cast<GlobalInit>(function("curl_global_init"));
    return target ? target(flags) : CURLE_FAILED_INIT;
}

extern "C" FETCHCORE_EXPORT void curl_global_cleanup(void)
{
    State &current = state();
    {
        std::lock_guard<std::recursive_mutex> lock(current.mutex);
        if (!current.opened) {
            current.globalInitPending = false;
            return;
        }
    }
    static std::atomic<void *> cached{nullptr};
    const auto target = reinterpret_cast<void (*)(void)>(cachedIfOpen(cached, "curl_global_cleanup"));
    if (target)
        target();
}

FETCHCORE_CURL_FORWARD(CURL *, curl_easy_init, (void), (), nullptr)
FETCHCORE_CURL_FORWARD(CURLM *, curl_multi_init, (void), (), nullptr)
FETCHCORE_CURL_FORWARD(struct curl_slist *, curl_slist_append, (struct curl_slist *list, const char *text),
                       (list, text), nullptr)
FETCHCORE_CURL_FORWARD(curl_version_info_data *, curl_version_info, (CURLversion version), (version), nullptr)
FETCHCORE_CURL_FORWARD(const char *, curl_easy_strerror, (CURLcode code), (code), "libcurl could not be loaded")
FETCHCORE_CURL_FORWARD(const char *, curl_multi_strerror, (CURLMcode code), (code), "libcurl could not be loaded")

FETCHCORE_CURL_FORWARD_IF_OPEN(CURLcode, curl_easy_perform, (CURL *handle), (handle), CURLE_FAILED_INIT)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLcode, curl_easy_pause, (CURL *handle, int mask), (handle, mask),
                               CURLE_FAILED_INIT)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_add_handle, (CURLM *multi, CURL *handle), (multi, handle),
                               CURLM_BAD_HANDLE)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_remove_handle, (CURLM *multi, CURL *handle),
                               (multi, handle), CURLM_BAD_HANDLE)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_cleanup, (CURLM *multi), (multi), CURLM_BAD_HANDLE)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMsg *, curl_multi_info_read, (CURLM *multi, int *queued), (multi, queued),
                               nullptr)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_perform, (CURLM *multi, int *running), (multi, running),
                               CURLM_BAD_HANDLE)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_poll,
                               (CURLM *multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs,
                                int *ready),
                               (multi, extra, count, timeoutMs, ready), CURLM_BAD_HANDLE)
FETCHCORE_CURL_FORWARD_IF_OPEN(CURLMcode, curl_multi_timeout, (CURLM *multi, long *timeoutMs), (multi, timeoutMs),
                               CURLM_BAD_HANDLE)

extern "C" FETCHCORE_EXPORT void curl_easy_cleanup(CURL *handle)
{
    static std::atomic<void *> cached{nullptr};
    const auto target = reinterpret_cast<void (*)(CURL *)>(cachedIfOpen(cached, "curl_easy_cleanup"));
    if (target)
        target(handle);
}

extern "C" FETCHCORE_EXPORT void curl_easy_reset(CURL *handle)
{
    static std::atomic<void *> cached{nullptr};
    const auto target = reinterpret_cast<void (*)(CURL *)>(cachedIfOpen(cached, "curl_easy_reset"));
    if (target)
        target(handle);
}

extern "C" FETCHCORE_EXPORT void curl_slist_free_all(struct curl_slist *list)
{
    static std::atomic<void *> cached{nullptr};
    const auto target = reinterpret_cast<void (*)(struct curl_slist *)>(cachedIfOpen(cached, "curl_slist_free_all"));
    if (target)
        target(list);
}

extern "C" FETCHCORE_EXPORT CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    const OptionValue value = readOption(int(option), arguments);
    va_end(arguments);
    return setOption("curl_easy_setopt", handle, option, value, CURLE_FAILED_INIT);
}

extern "C" FETCHCORE_EXPORT CURLMcode curl_multi_setopt(CURLM *multi, CURLMoption option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    const OptionValue value = readOption(int(option), arguments);
    va_end(arguments);
    return setOption("curl_multi_setopt", multi, option, value, CURLM_BAD_HANDLE);
}

// Every information item is written through a pointer.
extern "C" FETCHCORE_EXPORT CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
    va_list arguments;
    va_start(arguments, info);
    void *target = va_arg(arguments, void *);
    va_end(arguments);
    using Getter = CURLcode (*)(CURL *, CURLINFO, ...);
    static std::atomic<void *> cached{nullptr};
    const auto getter = reinterpret_cast<Getter>(cachedIfOpen(cached, "curl_easy_getinfo"));
    return getter ? getter(handle, info, target) : CURLE_FAILED_INIT;
}

bool fetchcore::curlLibraryOpen()
{
    State &current = state();
    std::lock_guard<std::recursive_mutex> lock(current.mutex);
    return current.handle != nullptr;
}
