/*
 * Lets the host program plug in three functions at run time: a log sink, a text translator and a
 * rule that cuts a URL down to the part used for hashing. Each has its own mutex-guarded slot; a
 * call copies the slot's shared pointer, lets the mutex go and only then runs the function. With
 * no function set, or when it throws, a log line is dropped, a text comes back untranslated and a
 * URL goes through the built-in rule. The rest turns step values into names and tags for log
 * lines.
 */
#include "DownloadHooks.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Each slot is allocated once and never freed: engine threads and the manager's destructor may
// still log during static destruction at process exit, after a function-local static would be
// gone. The sink is held through a shared pointer copied under the mutex, so a sink replaced or
// cleared while another thread is logging is never seen half-replaced; the running call keeps
// the old function alive until it returns.
template <typename Function>
struct HookSlot
{
    std::mutex mutex;
    std::shared_ptr<const Function> function;

    std::shared_ptr<const Function> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return function;
    }
    void set(Function value)
    {
        // Declared before the lock, so it is destroyed after the unlock. After the swap it holds
        // the old function, whose captured objects may thus be destroyed without the mutex held.
        std::shared_ptr<const Function> next;
        // An empty function is stored as a null pointer, so callers need only test the pointer and
        // never invoke an empty std::function, which would throw.
        if (value)
            next = std::make_shared<const Function>(std::move(value));
        std::lock_guard<std::mutex> lock(mutex);
        function.swap(next);
    }
};

HookSlot<DownloadLogFunction> &logSlot()
{
    static auto *slot = new HookSlot<DownloadLogFunction>;
    return *slot;
}

// Read on every log statement, so kept apart from the sink's mutex.
std::atomic<bool> g_haveSink{false};
// Compared as a plain integer, so the enumerators of DownloadLogLevel must rise with severity.
std::atomic<int> g_minimumLevel{int(DownloadLogLevel::Debug)};

HookSlot<DownloadTranslateFunction> &translateSlot()
{
    static auto *slot = new HookSlot<DownloadTranslateFunction>;
    return *slot;
}

HookSlot<DownloadUrlPathFunction> &urlPathSlot()
{
    static auto *slot = new HookSlot<DownloadUrlPathFunction>;
    return *slot;
}

// Indexed by the numeric value of DownloadGameManagerStep, so the order here must match the
// enumerators; a name added or left out in the middle shifts every later one.
constexpr const char *kStepNames[] = {
    "AddDownload",
    "AddDownload_SkipDuplicate",
    "AddDownload_HasRunning_Error",
    "StopDownload",
    "StartDownloads",
    "StartDownloads_HasRunning_Error",
    "StartDownloads_ClearPreviousTasks",
    "StartDownloads_ClearPreviousTasks_Finished",
    "StartDownloads_StartTask",
    "StartDownloads_Error",
    "StartDownloads_Success",
    "ClearTaskDatas",
    "ClearTaskDatas_Finished",
    "WorkerThread_Start",
    "WorkerThread_TaskFinish",
    "WorkerThread_TaskFinish_Error",
    "WorkerThread_AllTasksFinished",
    "WorkerThread_AllTasksFinished_Error",
    "WorkerThread_AllTasksFinished_Success",
    "WorkerThreadFunc_Start",
    "WorkerThreadFunc_Progress",
    "WorkerThreadFunc_ProgressWarning",
    "WorkerThreadFunc_PerformError",
    "WorkerThreadFunc_Error",
    "WorkThreadFunc_ThreadFinished",
    "WorkThreadFunc_Finished",
    "WorkerThreadFunc_UnknownMsgError",
    "WorkerThreadFunc_NullMsgError",
    "WorkerThreadFunc_FdsetError",
    "WorkerThreadFunc_TimeoutError",
    "WorkerThreadFunc_SelectError",
    "WorkerThreadFunc_SleepLongWarning",
    "WorkerThreadFunc_SelectSlowWarning",
    "WorkerThreadFunc_TaskFinished",
    "WorkerThreadFunc_TaskSucceed",
    "WorkerThreadFunc_TaskFailed",
    "WorkerThreadFunc_TaskFailed_CurlError",
    "WorkerThreadFunc_TaskFailed_AuthenticationError",
    "WorkerThreadFunc_TaskFailed_HttpError",
    "WorkerThreadFunc_TaskFailed_UnknownError",
    "StopDownloads",
    "IsStopRequested",
    "WorkerThreadFunc_DownloadSpeedCalculation",
    "PreProcess_Summary",
    "PreProcess_NeednotDownload_Notify",
};

} // namespace

void setDownloadLogCallback(DownloadLogFunction sink)
{
    // Read before the move, which leaves sink in an unspecified state.
    const bool have = bool(sink);
    logSlot().set(std::move(sink));
    g_haveSink.store(have, std::memory_order_relaxed);
}

void setDownloadLogLevel(DownloadLogLevel minimum)
{
    g_minimumLevel.store(int(minimum), std::memory_order_relaxed);
}

bool downloadLogWanted(DownloadLogLevel level)
{
    return g_haveSink.load(std::memory_order_relaxed) && int(level) >= g_minimumLevel.load(std::memory_order_relaxed);
}

// The level is handed on but not filtered here; downloadLogWanted does that. The sink is tested
// again because it may have been cleared since that check.
void writeDownloadLog(DownloadLogLevel level, const std::string &text)
{
    // The mutex is already free when the sink runs, so a sink that logs or replaces itself does
    // not deadlock here.
    const auto sink = logSlot().get();
    if (!sink)
        return;
    try {
        (*sink)(level, text);
    } catch (...) {
        // A failing sink loses the line, never the engine's caller.
    }
}

void setDownloadTranslateCallback(DownloadTranslateFunction hook)
{
    translateSlot().set(std::move(hook));
}

std::string translateDownloadText(const char *context, const char *text)
{
    // Built up front as the fallback, with a null text becoming an empty string; the hook still
    // receives the original pointers, null included.
    const std::string key = text ? std::string(text) : std::string();
    const auto hook = translateSlot().get();
    if (!hook)
        return key;
    try {
        return (*hook)(context, text);
    } catch (...) {
        return key;
    }
}

void setUrlPathWithoutHostForHashCallback(DownloadUrlPathFunction hook)
{
    urlPathSlot().set(std::move(hook));
}

std::string urlPathWithoutHostForHash(const std::string &url)
{
    const auto hook = urlPathSlot().get();
    if (!hook)
        return defaultUrlPathForHash(url);
    try {
        return (*hook)(url);
    } catch (...) {
        return defaultUrlPathForHash(url);
    }
}

std::string defaultUrlPathForHash(const std::string &url)
{
    if (url.empty())
        return {};
    size_t searchFrom = 0;
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        searchFrom = scheme + 3;
        if (searchFrom >= url.size())
            return url;
        // A bracketed IPv6 host is skipped as a unit, so the search for the path starts after its
        // closing bracket.
        if (url[searchFrom] == '[') {
            const size_t close = url.find(']', searchFrom);
            if (close == std::string::npos)
                return url;
            searchFrom = close + 1;
        }
        const size_t mark = url.find_first_of("/?#", searchFrom);
        if (mark == std::string::npos || url[mark] != '/')
            return url;
        searchFrom = mark;
    }
    // Without "://" the search starts at 0, so "a/b?x" gives "a/b".
    const size_t end = url.find_first_of("?#", searchFrom);
    const std::string path = url.substr(searchFrom, end == std::string::npos ? std::string::npos : end - searchFrom);
    return path.empty() ? url : path;
}

const char *toString(DownloadGameManagerStep step)
{
    const auto index = static_cast<int32_t>(step);
    // Guards the table against values cast from outside the enum or enumerators that have no name
    // yet.
    if (index < 0 || index >= static_cast<int32_t>(std::size(kStepNames)))
        return "UnknownStep";
    return kStepNames[index];
}

// StopDownload with trace id "42" gives "[DownloadGameManager|StopDownload] traceId=42"; an empty
// id leaves the suffix out.
std::string stepTag(DownloadGameManagerStep step, const std::string &traceId)
{
    std::string tag = "[DownloadGameManager|";
    tag += toString(step);
    tag += ']';
    if (!traceId.empty()) {
        tag += " traceId=";
        tag += traceId;
    }
    return tag;
}
