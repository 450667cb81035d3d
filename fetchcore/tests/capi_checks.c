/*
 * Exercises the downloader's C interface from plain C: a whole download, refused null callbacks,
 * error-text buffers, translation and log silencing. Callbacks get their state through the user
 * pointer and only record; the check functions compare the records afterwards. The engine's
 * callbacks and queue are shared by the whole process, so each check must leave no callback
 * pointing at its locals and no file queued for the next one.
 */
#include "capi_checks.h"

#include "DownloaderCApi.h"

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

/* The counters are atomic because callbacks may run on another thread than the check. The two
   plain fields have no such protection, so read them only after Downloader_WaitForExit(). */
typedef struct RunState
{
    atomic_int started;
    atomic_int progress;
    atomic_int finished;
    atomic_int success;
    atomic_int fileStarts;
    atomic_int fileFinishes;
    atomic_int results;
    atomic_int lastResult;
    atomic_int existCalls;
    atomic_int statsCalls;
    int64_t lastTotal;
    char finishedUrl[512];
} RunState;

static void on_started(void *user)
{
    atomic_fetch_add(&((RunState *)user)->started, 1);
}

static void on_progress(int64_t done, int64_t total, void *user)
{
    RunState *state = (RunState *)user;
    /* A report with more done than total is not counted, so a run that gives only such reports
       fails the check for at least one progress call. */
    if (done <= total)
        atomic_fetch_add(&state->progress, 1);
    state->lastTotal = total;
}

static void on_finished(int success, const DownloaderResultInfo *info, const char *text, void *user)
{
    RunState *state = (RunState *)user;
    (void)text;
    /* A null info or url becomes an empty string, and a longer url is cut to 511 characters. */
    snprintf(state->finishedUrl, sizeof(state->finishedUrl), "%s", info && info->url ? info->url : "");
    /* Stored before the finished count goes up, so whoever sees the count also sees this run's
       outcome. */
    atomic_store(&state->success, success);
    atomic_fetch_add(&state->finished, 1);
}

static void on_file_start(const char *url, void *user)
{
    (void)url;
    atomic_fetch_add(&((RunState *)user)->fileStarts, 1);
}

static void on_file_finish(const char *url, void *user)
{
    (void)url;
    atomic_fetch_add(&((RunState *)user)->fileFinishes, 1);
}

static void on_result(const char *url, int result, int error, int curl, int mcode, uint64_t speed, void *user)
{
    RunState *state = (RunState *)user;
    (void)url; (void)error; (void)curl; (void)mcode; (void)speed;
    atomic_store(&state->lastResult, result);
    atomic_fetch_add(&state->results, 1);
}

static void on_exist(uint64_t count, void *user)
{
    (void)count;
    atomic_fetch_add(&((RunState *)user)->existCalls, 1);
}

static void on_stats(int fresh, int reused, void *user)
{
    (void)fresh; (void)reused;
    atomic_fetch_add(&((RunState *)user)->statsCalls, 1);
}

/* Waits for the whole run, clean-up included; the finished callback has fired by then. */
static int wait_finished(RunState *state)
{
    Downloader_WaitForExit();
    return atomic_load(&state->finished) > 0;
}

/* Runs one file and returns the number of the first failed step: 1 registration, 2 start, 3
   finish, 4 success, 5 callback counts, 6 total size. After a failure the later steps are skipped,
   but the callbacks are still removed. */
int capi_download_one(const char *url, const char *savePath, const char *md5, uint64_t size, char *message,
                      int messageSize)
{
    static RunState state;
    /* The state is static, so without this a second call would add to the counts of the first. */
    memset(&state, 0, sizeof(state));
    uint64_t ids[8];
    ids[0] = Downloader_AddStartedCallback(on_started, &state);
    ids[1] = Downloader_AddProgressCallback(on_progress, &state);
    ids[2] = Downloader_AddFinishedCallback(on_finished, &state);
    ids[3] = Downloader_AddFileStartCallback(on_file_start, &state);
    ids[4] = Downloader_AddFileFinishCallback(on_file_finish, &state);
    ids[5] = Downloader_AddFileResultCallback(on_result, &state);
    ids[6] = Downloader_AddAlreadyExistCallback(on_exist, &state);
    ids[7] = Downloader_AddCurlStatsCallback(on_stats, &state);
    int failed = 0;
    for (int i = 0; i < 8 && !failed; ++i) {
        if (ids[i] == 0)
            failed = 1;
    }
    /* Null digests queue the file with empty ones. */
    Downloader_AddDownload(1, url, savePath, md5, NULL, size);
    if (!failed && Downloader_StartDownloads(0) != 1)
        failed = 2;
    if (!failed && !wait_finished(&state))
        failed = 3;
    if (!failed && atomic_load(&state.success) != 1)
        failed = 4;
    /* Single-file events must come exactly once, and the already-exist and statistics callbacks
       once per run. Progress may come any number of times, but at least once. */
    if (!failed && (atomic_load(&state.started) != 1 || atomic_load(&state.fileStarts) != 1
                    || atomic_load(&state.fileFinishes) != 1 || atomic_load(&state.results) != 1
                    || atomic_load(&state.lastResult) != 3 || atomic_load(&state.existCalls) != 1
                    || atomic_load(&state.statsCalls) != 1 || atomic_load(&state.progress) < 1))
        failed = 5;
    if (!failed && state.lastTotal != (int64_t)size)
        failed = 6;
    /* Removed on failure too, or the next run would still report into this state. */
    Downloader_RemoveStartedCallback(ids[0]);
    Downloader_RemoveProgressCallback(ids[1]);
    Downloader_RemoveFinishedCallback(ids[2]);
    Downloader_RemoveFileStartCallback(ids[3]);
    Downloader_RemoveFileFinishCallback(ids[4]);
    Downloader_RemoveFileResultCallback(ids[5]);
    Downloader_RemoveAlreadyExistCallback(ids[6]);
    Downloader_RemoveCurlStatsCallback(ids[7]);
    if (failed && message)
        snprintf(message, (size_t)messageSize, "check %d: started %d starts %d finishes %d results %d last %d exist %d stats %d",
                 failed, atomic_load(&state.started), atomic_load(&state.fileStarts), atomic_load(&state.fileFinishes),
                 atomic_load(&state.results), atomic_load(&state.lastResult), atomic_load(&state.existCalls),
                 atomic_load(&state.statsCalls));
    return failed;
}

/* Adding a null callback must give id 0, the value that capi_download_one() treats as a failed
   registration. */
int capi_null_callbacks(void)
{
    if (Downloader_AddStartedCallback(NULL, NULL) != 0) return 1;
    if (Downloader_AddProgressCallback(NULL, NULL) != 0) return 2;
    if (Downloader_AddFinishedCallback(NULL, NULL) != 0) return 3;
    if (Downloader_AddFileStartCallback(NULL, NULL) != 0) return 4;
    if (Downloader_AddFileFinishCallback(NULL, NULL) != 0) return 5;
    if (Downloader_AddFileRetryCallback(NULL, NULL) != 0) return 6;
    if (Downloader_AddFileResultCallback(NULL, NULL) != 0) return 7;
    if (Downloader_AddAlreadyExistCallback(NULL, NULL) != 0) return 8;
    if (Downloader_AddCurlStatsCallback(NULL, NULL) != 0) return 9;
    Downloader_RemoveStartedCallback(0); /* harmless */
    return 0;
}

int capi_error_string_buffers(void)
{
    const char *full = "Game download failed!(-6)";
    char buffer[128];
    /* The fill shows which bytes a call wrote: any 'x' left over was not touched. */
    memset(buffer, 'x', sizeof(buffer));
    /* The full length, 25, is returned even when the text is cut. A size of 10 leaves room for
       "Game down" and the terminator, and the byte after it must stay 'x'. */
    if (Downloader_GetErrorString(6, 0, 0, buffer, 10) != (int)strlen(full)) return 1;
    if (memcmp(buffer, full, 9) != 0 || buffer[9] != '\0' || buffer[10] != 'x') return 2;
    /* A null buffer only asks for the length, whatever size is passed. */
    if (Downloader_GetErrorString(6, 0, 0, NULL, 10) != (int)strlen(full)) return 3;
    memset(buffer, 'x', sizeof(buffer));
    /* With size 0 not even a terminator may be written. */
    if (Downloader_GetErrorString(6, 0, 0, buffer, 0) != (int)strlen(full) || buffer[0] != 'x') return 4;
    /* Code 7 has no text: the length is 0 and the buffer becomes an empty string. */
    if (Downloader_GetErrorString(7, 0, 0, buffer, 64) != 0 || buffer[0] != '\0') return 5;
    if (Downloader_GetErrorString(6, 0, 0, buffer, 64) != (int)strlen(full) || strcmp(buffer, full) != 0) return 6;
    /* Here the number in brackets is the negated sum of both codes: 20 + 28 gives (-48). */
    if (Downloader_GetErrorString(20, 28, 0, buffer, 128) <= 0 || strstr(buffer, "(-48)") == NULL) return 7;
    return 0;
}

typedef struct TranslateState
{
    int calls;
    int sizes[4];
    int answer; /* length to claim */
} TranslateState;

/* Claims a translation of a chosen length but writes only what fits. With answer 5000 and size
   2048 it writes 2047 letters and a terminator and still returns 5000, which tells the caller to
   try again with more room. */
static int long_translation(const char *context, const char *text, char *buffer, int size, void *user)
{
    TranslateState *state = (TranslateState *)user;
    (void)context; (void)text;
    /* Later calls are still counted, but only the first four sizes have a slot. */
    if (state->calls < 4)
        state->sizes[state->calls] = size;
    ++state->calls;
    /* A negative answer refuses the translation and leaves the buffer alone. */
    if (state->answer < 0)
        return state->answer;
    int written = 0;
    for (; written < state->answer && written < size - 1; ++written)
        buffer[written] = (char)('a' + written % 26);
    buffer[written] = '\0';
    return state->answer;
}

int capi_translate_retry(void)
{
    TranslateState state = {0, {0, 0, 0, 0}, 5000};
    Downloader_SetTranslateCallback(long_translation, &state);
    static char buffer[6000];
    const int length = Downloader_GetErrorString(6, 0, 0, buffer, (int)sizeof(buffer));
    /* The first try offers 2048 bytes; the second offers the claimed 5000 plus one for the
       terminator. */
    if (state.calls != 2 || state.sizes[0] != 2048 || state.sizes[1] != 5001) return 1;
    if (length != 5000 + 4) return 2; /* the translation plus "(-6)" */
    /* The letters repeat every 26, so index 4999 must hold 'h' (remainder 7). This shows that the
       end of the text came through the second call whole. */
    if (buffer[0] != 'a' || buffer[4999] != (char)('a' + 4999 % 26) || strcmp(buffer + 5000, "(-6)") != 0) return 3;

    /* A refused translation falls back to the built-in English text. */
    TranslateState refusing = {0, {0, 0, 0, 0}, -1};
    Downloader_SetTranslateCallback(long_translation, &refusing);
    Downloader_GetErrorString(6, 0, 0, buffer, (int)sizeof(buffer));
    if (strcmp(buffer, "Game download failed!(-6)") != 0) return 4;

    /* Three letters fit at the first try, so there must be no second call. */
    TranslateState shortOne = {0, {0, 0, 0, 0}, 3};
    Downloader_SetTranslateCallback(long_translation, &shortOne);
    Downloader_GetErrorString(6, 0, 0, buffer, (int)sizeof(buffer));
    if (shortOne.calls != 1 || strcmp(buffer, "abc(-6)") != 0) return 5;

    /* Taking the callback away restores the built-in text, and the engine no longer holds a
       pointer to the local state. */
    Downloader_SetTranslateCallback(NULL, NULL);
    Downloader_GetErrorString(6, 0, 0, buffer, (int)sizeof(buffer));
    if (strcmp(buffer, "Game download failed!(-6)") != 0) return 6;
    return 0;
}

static atomic_int g_logLines;

static void count_line(int level, const char *text, void *user)
{
    (void)level; (void)text; (void)user;
    atomic_fetch_add(&g_logLines, 1);
}

int capi_log_silenced(const char *url, const char *savePath, uint64_t size)
{
    atomic_store(&g_logLines, 0);
    Downloader_SetLogCallback(count_line, NULL);
    Downloader_AddDownload(0, url, savePath, NULL, NULL, size);
    /* Proves that queueing a file does log, without which the silence tested next would mean
       nothing. */
    if (atomic_load(&g_logLines) == 0) return 1;
    Downloader_SetLogCallback(NULL, NULL);
    atomic_store(&g_logLines, 0);
    Downloader_AddDownload(0, url, savePath, NULL, NULL, size); /* a duplicate: would log */
    if (atomic_load(&g_logLines) != 0) return 2;
    /* Run the queued file so the next check starts from an empty queue. */
    RunState dummy;
    memset(&dummy, 0, sizeof(dummy));
    const uint64_t id = Downloader_AddFinishedCallback(on_finished, &dummy);
    Downloader_StartDownloads(0);
    /* Waits until the run has ended, because the callback writes into a local variable. Only the
       finish is checked, so a failed download passes as well. */
    const int finished = wait_finished(&dummy);
    Downloader_RemoveFinishedCallback(id);
    return finished ? 0 : 3;
}
