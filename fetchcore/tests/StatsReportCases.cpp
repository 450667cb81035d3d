/*
 * Builds the table of statistics-report cases, each a script of collector steps with the JSON
 * expected from it. A step is an event name followed by fields split by a bar, such as a url and
 * its result codes. The expected text lists only the values that matter to the row, and the last
 * list names paths that must not appear. The last two rows set the cancel flag, which changes what
 * is counted.
 */
#include "StatsReportCases.h"

// Kept out of the test's own file: moc cannot read raw string literals.
QList<StatsReportCase> statsReportCases()
{
    QList<StatsReportCase> cases;
    // The same url expected twice counts once and an empty url not at all, so three steps give a
    // taskCnt of 1.
    cases.append(StatsReportCase{"empty run",  QStringList{"expect|http://h/a", "expect|http://h/a", "expect|"}, false, R"({"summary":{"taskCnt":1,"downloadFailed":0,"errorEventCnt":0,"failEventCnt":0,"env":"-","udid":"-"},
                   "files":[],"errorEvents":[],"errorTypes":[],
                   "derived":{"fileCnt":0,"cdnHosts":[],"retry1FileCnt":0}})", QStringList{"summary/message", "meta/gameVersion", "meta/version"}});
    // One failed result and one retry make errorEventCnt 2 but failEventCnt 1. Both carry codes
    // 20, 28 and 0, so they fall into one error group with a single url. The later success decides
    // the file's status, leaving downloadFailed at 0. The query stays in the url but not in
    // fileKey.
    cases.append(StatsReportCase{"fail, retry, success",  QStringList{"expect|http://cdn/x/a.bin?sign=1", "start|http://cdn/x/a.bin?sign=1",
                           "result|http://cdn/x/a.bin?sign=1|2|20|28|0|0", "retry|http://cdn/x/a.bin?sign=1|20|28|0|0",
                           "result|http://cdn/x/a.bin?sign=1|3|0|0|0|512", "finish|http://cdn/x/a.bin?sign=1", "stats|2|5"}, false, R"({"summary":{"taskCnt":1,"downloadSucceed":1,"downloadFailed":0,"retryEventCnt":1,"sgFileRetry":1,
                              "retryFileCnt":1,"sgFileFinish":1,"errorEventCnt":2,"failEventCnt":1,"curlNew":2,"curlReuse":5},
                   "files":[{"url":"http://cdn/x/a.bin?sign=1","fileKey":"a.bin","cdnHost":"cdn","status":"DownloadSucceed",
                             "statusCode":3,"retryCnt":1,"failCnt":1,"resultCnt":2,"speedKBps":512,"err":0}],
                   "errorEvents":[{"kind":"fail","err":20,"curl":28,"reasonKey":"Timeout","typeName":"NetworkError",
                                   "curlHint":"OperationTimeout","fileKey":"a.bin"},
                                  {"kind":"retry","err":20,"curl":28,"reasonKey":"Timeout"}],
                   "errorTypes":[{"errcode":20,"curl":28,"mcode":0,"events":2,"retry":1,"fail":1,"uniqueUrls":1,
                                  "typeName":"NetworkError","curlHint":"OperationTimeout"}],
                   "derived":{"fileCnt":1,"retry1FileCnt":1,"retry2FileCnt":0,"cdnHosts":["cdn"]}})", QStringList{"files/0/reason"}});
    // Sorted as text, "20" comes before "6"; sorted as numbers it would come last. Without expect
    // steps taskCnt stays 0 despite three failures.
    cases.append(StatsReportCase{"groups sorted as text",  QStringList{"result|http://h/a|2|6|0|0|0", "result|http://h/b|2|20|0|0|0", "result|http://h/c|2|-1|0|0|0"}, false, R"({"errorTypes":[{"errcode":-1},{"errcode":20},{"errcode":6}],
                   "summary":{"taskCnt":0,"downloadFailed":3,"failEventCnt":3},
                   "files":[{"url":"http://h/a","reason":"errcode=6 type=FileCheckFailed curl=0 curlHint=OK_or_HttpStatusFail mcode=0"},
                            {"url":"http://h/b"},{"url":"http://h/c"}]})", QStringList{}});
    // A reason is given here although the file did not fail, unlike the succeeded file above.
    cases.append(StatsReportCase{"neednot download names its type",  QStringList{"expect|http://h/n", "result|http://h/n|1|1|0|0|0"}, false, R"({"summary":{"neednotDownload":1},
                   "files":[{"status":"NeednotDownload","reason":"errcode=1 type=Downloaded curl=0 curlHint=OK_or_HttpStatusFail mcode=0"}]})", QStringList{}});
    // A file that started but has no result is listed with status code 0, an empty finish time and
    // no reason.
    cases.append(StatsReportCase{"started without result",  QStringList{"expect|http://h/s", "expect|http://h/t", "start|http://h/s"}, false, R"({"summary":{"taskCnt":2},"files":[{"url":"http://h/s","status":"Unknown","statusCode":0,"finishedAt":""}]})", QStringList{"files/0/reason"}});
    // After a cancel only files with a result count: the expected and retried file drops out with
    // its retry event, and taskCnt is 1 for the other. Connection counts are kept.
    cases.append(StatsReportCase{"cancelled, nothing finished",  QStringList{"expect|http://h/a", "start|http://h/a", "retry|http://h/a|20|7|0|0", "stats|1|2",
                           "result|http://h/b|1|1|0|0|0"}, true, R"({"summary":{"taskCnt":1,"errorEventCnt":0,"failEventCnt":0,"neednotDownload":1,"curlNew":1,"curlReuse":2},
                   "files":[{"url":"http://h/b"}],"errorEvents":[]})", QStringList{}});
    // The first file has a result, so its failure and its retry both count, even though the retry
    // came later. The retry of the file without a result is dropped, leaving 2 events.
    cases.append(StatsReportCase{"cancelled keeps finished files' events",  QStringList{"result|http://h/a|2|8|0|0|0", "retry|http://h/a|8|0|0|0", "retry|http://h/z|20|7|0|0"}, true, R"({"summary":{"taskCnt":1,"errorEventCnt":2,"failEventCnt":1,"downloadFailed":1},
                   "errorEvents":[{"kind":"fail","reasonKey":"AuthenticationFailed"},{"kind":"retry"}],
                   "errorTypes":[{"errcode":8,"events":2,"uniqueUrls":1}]})", QStringList{}});
    return cases;
}
