/*
 * Keeps counters per URL and a list of retry and failure events for one download run, and builds
 * the JSON report from them. reset() starts a run, the callbacks then update m_files and m_events,
 * and buildResultJson() reads both without changing them, so it can be called more than once. For
 * a cancelled run the builders leave out files that never got a result, and the events of such
 * files, by asking includesFile and includesEvent.
 */
#include "DownloadRunStatsCollector.h"

#include "DownloadGameManager.h"
#include "DownloadStatsText.h"
#include "FileVersionReader.h"
#include "fetchcore_settings.h"

using nlohmann::json;

namespace {

std::string orDash(const std::string &text)
{
    return text.empty() ? std::string("-") : text;
}

} // namespace

// Clears the counts and events together with the settings; anything left from an earlier run would
// be added into the next report.
void DownloadRunStatsCollector::reset(const SessionConfig &config)
{
    m_config = config;
    m_expectedUrls.clear();
    m_files.clear();
    m_events.clear();
    m_neednotDownloadCnt = 0;
    m_failedResultCnt = 0;
    m_alreadyExistFileCnt = 0;
    m_curlNew = 0;
    m_curlReuse = 0;
    m_policyStop = false;
}

void DownloadRunStatsCollector::addExpectedUrl(const std::string &url)
{
    // The set makes a URL that is listed twice count once in taskCnt.
    if (!url.empty())
        m_expectedUrls.insert(url);
}

void DownloadRunStatsCollector::onFileStart(const std::string &url)
{
    // operator[] creates a default entry for a new URL and leaves an existing one alone, so a
    // second start keeps the counts gathered so far.
    m_files[url];
}

void DownloadRunStatsCollector::onFileFinish(const std::string &url)
{
    // Sets only this flag. The time in finishedAt comes from a result, so a file can be finished
    // here and still count as having no result.
    m_files[url].finished = true;
}

void DownloadRunStatsCollector::onFileRetry(const std::string &url, const DownloadGameError &error,
                                            const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps,
                                            DownloadGameManager *manager)
{
    // Leaves status and finishedAt untouched: a file that has only been retried has no result yet
    // and drops out of a cancelled run's report.
    ++m_files[url].retryCnt;
    recordErrorEvent("retry", url, int(error), int(curlCode), int(multiCode), speedKBps, manager);
}

// The latest result overwrites the one before, while the counters add up. A URL that fails once
// and then succeeds ends with status DownloadSucceed, resultCnt 2 and failCnt 1, and its failure
// stays in the event list.
void DownloadRunStatsCollector::onFileDownloadResult(const std::string &url, DownloadResult result,
                                                     const DownloadGameError &error, const CURLcode &curlCode,
                                                     const CURLMcode &multiCode, uint64_t speedKBps,
                                                     DownloadGameManager *manager)
{
    FileRunStats &file = m_files[url];
    ++file.resultCnt;
    file.reason = formatErrorReason(int(error), int(curlCode), int(multiCode), manager);
    // A non-empty time is also the mark by which includesFile recognises a file that has a result.
    file.finishedAt = DownloadStatsText::utcTimeText();
    file.status = result;
    file.err = error;
    file.curl = curlCode;
    file.mcode = multiCode;
    file.speedKBps = speedKBps;
    if (result == DownloadResult::DownloadFailed) {
        ++file.failCnt;
        ++m_failedResultCnt;
        recordErrorEvent("fail", url, int(error), int(curlCode), int(multiCode), speedKBps, manager);
    } else if (result == DownloadResult::NeednotDownload) {
        ++m_neednotDownloadCnt;
    }
}

void DownloadRunStatsCollector::onAlreadyExistFile(uint64_t count)
{
    // Replaces the earlier value, so the caller must pass a total and not an increment. The number
    // is handed out by alreadyExistFileCount() and does not enter the JSON.
    m_alreadyExistFileCnt = count;
}

void DownloadRunStatsCollector::onCurlConnectionStats(int newConnections, int reusedConnections)
{
    // Replaced as well: only the last pair reported reaches the summary.
    m_curlNew = newConnections;
    m_curlReuse = reusedConnections;
}

std::string DownloadRunStatsCollector::formatErrorReason(int error, int curlCode, int multiCode,
                                                         DownloadGameManager *manager) const
{
    // Error 20 with curl code 28 and multi code 0 gives "errcode=20 type=NetworkError curl=28
    // curlHint=OperationTimeout mcode=0". The labels "type=" and "curlHint=" must stay as they
    // are, because DownloadStatsText::reasonKey() searches for them when it is given no type name
    // or hint.
    std::string text = "errcode=" + std::to_string(error) + " type=" + DownloadStatsText::errorTypeName(error)
                       + " curl=" + std::to_string(curlCode) + " curlHint=" + DownloadStatsText::curlHint(curlCode)
                       + " mcode=" + std::to_string(multiCode);
    // The pointer is only tested, never dereferenced: the message comes from a static function,
    // and a null manager simply leaves it out.
    if (manager) {
        const std::string message = DownloadGameManager::GetErrorStringByCode(DownloadGameError(error), CURLcode(curlCode),
                                                                              CURLMcode(multiCode));
        if (!message.empty())
            text += " msg=" + message;
    }
    return text;
}

// Stores a snapshot with its own texts and time, so later results for the same URL do not alter
// it.
void DownloadRunStatsCollector::recordErrorEvent(const char *kind, const std::string &url, int error, int curlCode,
                                                 int multiCode, uint64_t speedKBps, DownloadGameManager *manager)
{
    ErrorEvent event;
    event.kind = kind ? kind : "error";
    event.url = url;
    event.err = DownloadGameError(error);
    event.curl = CURLcode(curlCode);
    event.mcode = CURLMcode(multiCode);
    event.speedKBps = speedKBps;
    event.typeName = DownloadStatsText::errorTypeName(error);
    event.reason = formatErrorReason(error, curlCode, multiCode, manager);
    event.eventTime = DownloadStatsText::utcTimeText();
    m_events.push_back(std::move(event));
}

// ---- the report ----

bool DownloadRunStatsCollector::includesFile(const FileRunStats &file, bool cancelled) const
{
    return !cancelled || !file.finishedAt.empty();
}

bool DownloadRunStatsCollector::includesEvent(const ErrorEvent &event, bool cancelled) const
{
    if (!cancelled)
        return true;
    // find() is needed because operator[] would insert an entry and cannot be used on a const map.
    // An event whose URL has no entry is left out.
    const auto file = m_files.find(event.url);
    return file != m_files.end() && includesFile(file->second, cancelled);
}

json DownloadRunStatsCollector::buildSummary(bool succeed, const ResultInfo &info, const std::string &message,
                                             bool cancelled) const
{
    json summary = json::object();
    summary["succeed"] = succeed;
    summary["env"] = orDash(m_config.env);
    summary["platform"] = orDash(m_config.platform);
    summary["stopLevel"] = m_config.stopLevel;
    summary["openCdnAuth"] = m_config.openCdnAuth;
    summary["udid"] = orDash(m_config.udid);
    summary["resultCode"] = int64_t(info.resultcode);
    summary["errorCode"] = int64_t(info.error);
    summary["curlErrCode"] = int64_t(info.curlcode);
    summary["multiCurlErrCode"] = int64_t(info.mcurlcode);
    summary["fileSize"] = uint64_t(info.filesz);
    int64_t included = 0, failed = 0, succeeded = 0, retries = 0, retriedFiles = 0, finished = 0;
    for (const auto &[url, file] : m_files) {
        if (!includesFile(file, cancelled))
            continue;
        ++included;
        // A comparison adds 1 or 0, so these lines count the files that meet the condition. Only
        // retries is a true sum: files with 0, 1 and 3 retries give retries 4 and retriedFiles 2.
        failed += file.status == DownloadResult::DownloadFailed;
        succeeded += file.status == DownloadResult::DownloadSucceed;
        retries += file.retryCnt;
        retriedFiles += file.retryCnt > 0;
        finished += file.finished;
    }
    // A full run reports the expected URLs, whether or not a callback ever named them; a cancelled
    // run reports the files with a result. With 10 expected and 4 results the value is 10 or 4.
    summary["taskCnt"] = cancelled ? included : int64_t(m_expectedUrls.size());
    // Counts files by their last status, while failEventCnt below counts failed results. A file
    // that fails twice and then succeeds adds 0 here and 2 there.
    summary["downloadFailed"] = failed;
    summary["downloadSucceed"] = succeeded;
    summary["retryEventCnt"] = retries;
    summary["sgFileRetry"] = retries;
    summary["retryFileCnt"] = retriedFiles;
    summary["sgFileFinish"] = finished;
    // This count and the connection numbers are not filtered, so they cover the whole run even
    // when it was cancelled.
    summary["neednotDownload"] = m_neednotDownloadCnt;
    summary["policyStop"] = m_policyStop;
    summary["curlNew"] = m_curlNew;
    summary["curlReuse"] = m_curlReuse;
    if (!message.empty())
        summary["message"] = message;
    int64_t events = 0, failEvents = 0;
    for (const ErrorEvent &event : m_events) {
        if (!includesEvent(event, cancelled))
            continue;
        ++events;
        failEvents += event.kind == "fail";
    }
    summary["errorEventCnt"] = events;
    // A failed result raises the counter and adds a "fail" event together, so in a full run both
    // would give the same number. A cancelled run has to count the events that passed the filter.
    summary["failEventCnt"] = cancelled ? failEvents : int64_t(m_failedResultCnt);
    return summary;
}

json DownloadRunStatsCollector::buildErrorTypes(bool cancelled) const
{
    // Sums up the events that share the same three codes. The URLs are kept in a set so that
    // repeats by one file count once: three retries of one URL and a failure of another give
    // events 4 and uniqueUrls 2.
    struct Group
    {
        int err = 0, curl = 0, mcode = 0;
        std::string typeName;
        int64_t events = 0, retry = 0, fail = 0;
        std::set<std::string> urls;
    };
    std::map<std::string, Group> groups;
    for (const ErrorEvent &event : m_events) {
        if (!includesEvent(event, cancelled))
            continue;
        // The map sorts by this text and not by number, so in the report errcode=20 comes before
        // errcode=3.
        const std::string key = "errcode=" + std::to_string(int(event.err)) + "|curl=" + std::to_string(int(event.curl))
                                + "|mcode=" + std::to_string(int(event.mcode));
        Group &group = groups[key];
        group.err = int(event.err);
        group.curl = int(event.curl);
        group.mcode = int(event.mcode);
        group.typeName = event.typeName.empty() ? DownloadStatsText::errorTypeName(group.err) : event.typeName;
        ++group.events;
        group.retry += event.kind == "retry";
        group.fail += event.kind == "fail";
        group.urls.insert(event.url);
    }
    json types = json::array();
    for (const auto &[key, group] : groups) {
        types.push_back(json{{"errcode", group.err},
                         {"curl", group.curl},
                         {"mcode", group.mcode},
                         {"typeName", group.typeName},
                         {"curlHint", DownloadStatsText::curlHint(group.curl)},
                         {"events", group.events},
                         {"retry", group.retry},
                         {"fail", group.fail},
                         {"uniqueUrls", int64_t(group.urls.size())}});
    }
    return types;
}

json DownloadRunStatsCollector::buildErrorEvents(bool cancelled) const
{
    json events = json::array();
    // Events go out in the order in which they were recorded, unlike the files, which follow the
    // order of their URLs.
    for (const ErrorEvent &event : m_events) {
        if (!includesEvent(event, cancelled))
            continue;
        const std::string typeName =
            event.typeName.empty() ? DownloadStatsText::errorTypeName(int(event.err)) : event.typeName;
        const std::string hint = DownloadStatsText::curlHint(int(event.curl));
        events.push_back(json{{"kind", event.kind},
                          {"url", event.url},
                          {"fileKey", DownloadStatsText::fileKey(event.url)},
                          {"cdnHost", DownloadStatsText::contentHost(event.url)},
                          {"err", int(event.err)},
                          {"curl", int(event.curl)},
                          {"mcode", int(event.mcode)},
                          {"speedKBps", uint64_t(event.speedKBps)},
                          {"typeName", typeName},
                          {"curlHint", hint},
                          {"reasonKey",
                           DownloadStatsText::reasonKey(typeName, hint, event.reason, int(event.err), int(event.curl))},
                          {"reason", event.reason},
                          {"eventTime", event.eventTime}});
    }
    return events;
}

// Returns the file list and, from the same pass, overwrites derived with the retry groups, the
// file count and the hosts, so those totals cover just the files that passed the filter.
json DownloadRunStatsCollector::buildFiles(bool cancelled, json &derived) const
{
    json files = json::array();
    int64_t retry1 = 0, retry2 = 0, retryMore = 0;
    // Gives each host once, in sorted order, however many files came from it.
    std::set<std::string> hosts;
    for (const auto &[url, file] : m_files) {
        if (!includesFile(file, cancelled))
            continue;
        const std::string host = DownloadStatsText::contentHost(url);
        json entry = {{"url", url},
                      {"fileKey", DownloadStatsText::fileKey(url)},
                      {"cdnHost", host},
                      {"status", DownloadStatsText::resultName(int(file.status))},
                      {"statusCode", int(file.status)},
                      {"speedKBps", uint64_t(file.speedKBps)},
                      {"err", int(file.err)},
                      {"curl", int(file.curl)},
                      {"mcode", int(file.mcode)},
                      {"retryCnt", file.retryCnt},
                      {"failCnt", file.failCnt},
                      {"resultCnt", file.resultCnt},
                      {"finishedAt", file.finishedAt}};
        // A reason is stored for a successful result too, so it is written only when the status or
        // one of the codes shows a problem; otherwise the key is absent.
        if (file.status == DownloadResult::DownloadFailed || file.err != DownloadGameError::None || file.curl != CURLE_OK
            || file.mcode != CURLM_OK)
            entry["reason"] = file.reason;
        files.push_back(std::move(entry));
        // The groups do not overlap: retry counts 0, 1, 2 and 5 put one file in each group, and
        // the file without retries in none.
        retry1 += file.retryCnt == 1;
        retry2 += file.retryCnt == 2;
        retryMore += file.retryCnt > 2;
        if (!host.empty())
            hosts.insert(host);
    }
    derived = {{"retry1FileCnt", retry1},
               {"retry2FileCnt", retry2},
               {"retryMoreFileCnt", retryMore},
               {"fileCnt", int64_t(files.size())},
               {"cdnHosts", json::array()}};
    for (const std::string &host : hosts)
        derived["cdnHosts"].push_back(host);
    return files;
}

// Empty settings are treated by field: env and platform become a dash, udid stays empty,
// bundleName and lang get a default, and the version keys are left out.
json DownloadRunStatsCollector::buildMeta() const
{
    json meta = {{"env", orDash(m_config.env)},
                 {"platform", orDash(m_config.platform)},
                 {"reportTime", DownloadStatsText::utcTimeText()},
                 {"udid", m_config.udid},
                 {"bundleName", m_config.bundleName.empty() ? fetchcore::settings::statsDefaultBundleName()
                                                            : m_config.bundleName},
                 {"lang", m_config.lang.empty() ? std::string("zh_CN") : m_config.lang}};
    // Read from the library file each time a report is built, not once per run.
    const std::string version = FileVersionReader::fileVersion(m_config.downloader);
    if (!version.empty())
        meta["downloaderVersion"] = version;
    if (!m_config.gameVersion.empty()) {
        meta["gameVersion"] = m_config.gameVersion;
        meta["version"] = m_config.gameVersion;
    }
    return meta;
}

// The manager is not needed here, since the reason texts were formatted when the callbacks came
// in.
json DownloadRunStatsCollector::buildResultJson(bool succeed, const ResultInfo &info, const std::string &message,
                                                DownloadGameManager *, bool cancelled) const
{
    json derived;
    json run = json::object();
    run["summary"] = buildSummary(succeed, info, message, cancelled);
    run["errorTypes"] = buildErrorTypes(cancelled);
    run["errorEvents"] = buildErrorEvents(cancelled);
    // Has to run before derived is stored on the next line; until then derived is a JSON null.
    run["files"] = buildFiles(cancelled, derived);
    run["derived"] = derived;
    run["meta"] = buildMeta();
    run["clientFinishedAt"] = DownloadStatsText::localTimeText();
    return json{{"schemaVersion", 1}, {"run", run}};
}
