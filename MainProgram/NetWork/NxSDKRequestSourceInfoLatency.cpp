// The latency test of the content hosts: one echo per host on a pool thread, the fastest (or the
// first that answers) per kind, and then the package manifest from the chosen main host.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "NetWork/RequestSourceLog.h"
#include "Report/DownloadEventReports.h"
#include "launcher_core_settings.h"

#include <QDebug>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

// Applies to each host in turn, so three silent hosts cost about three seconds, with name lookups
// on top.
constexpr int kPingTimeoutMs = 1000;
// Recorded with the first address of a kind when none of its hosts answers. It is a placeholder,
// not a measurement.
constexpr int kUnreachedRtt = 1000;
constexpr char kPingData[] = "nxsdk_ping";
// Leaves out the closing zero of the literal: 11 bytes in the array, 10 in the packet.
constexpr std::size_t kPingDataSize = sizeof(kPingData) - 1;
constexpr int kDefaultFallbackPort = 443;

using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so a reply within 0.9 ms gives 0. That is a valid time; failures are
// negative.
int elapsedMs(Clock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Never negative, because poll takes a negative timeout as a wait without end.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A literal address skips the lookup. The rest of the test works on IPv4 only, so the hints ask
// for AF_INET and the cast to sockaddr_in holds; the first result is taken.
bool resolveIpv4(const QByteArray &host, in_addr *address)
{
    if (inet_pton(AF_INET, host.constData(), address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    // The address was copied out above, since the list it sat in is released here.
    freeaddrinfo(found);
    return true;
}

// Text that is not a number, or lies outside 1 to 65535, falls back to 443: " 8080 " gives 8080,
// while "0", "70000" and an empty setting give 443.
int fallbackPort()
{
    bool ok = false;
    const int port = QString::fromStdString(launcher_core::settings::latencyFallbackPort()).trimmed().toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : kDefaultFallbackPort;
}

// Where the kernel refuses unprivileged echo sockets: the time of a TCP connect instead.
int tcpConnectRtt(const in_addr &address, int timeoutMs)
{
    // Non-blocking, so that connect returns at once and poll can hold the wait to timeoutMs.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(fallbackPort()));
    target.sin_addr = address;
    const Clock::time_point start = Clock::now();
    int rtt = -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
        rtt = elapsedMs(start);
    } else if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // poll also wakes for a refused connection. SO_ERROR tells the two apart: 0 means
        // connected, anything else leaves rtt at -1.
        if (poll(&waiting, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
            && error == 0)
            rtt = elapsedMs(start);
    }
    close(fd);
    return rtt;
}

// Wants at least 18 bytes, 8 of header and 10 of data, then compares type, sequence and data. The
// identifier is left out because Linux replaces it on this kind of socket. The header is copied
// out since the buffer need not be aligned for it.
bool isOurEcho(const unsigned char *reply, ssize_t length, quint16 sequence)
{
    if (length < ssize_t(sizeof(icmphdr) + kPingDataSize))
        return false;
    icmphdr header;
    std::memcpy(&header, reply, sizeof header);
    return header.type == ICMP_ECHOREPLY && ntohs(header.un.echo.sequence) == sequence
           && std::memcmp(reply + sizeof header, kPingData, kPingDataSize) == 0;
}

int echoRtt(int fd, const in_addr &address, int timeoutMs)
{
    // Shared by all pool threads, so tests running at the same time draw different numbers. It
    // wraps to 0 after 65535, which does no harm as each number matters for one wait.
    static std::atomic<quint16> nextSequence{1};
    const quint16 sequence = nextSequence.fetch_add(1);
    unsigned char request[sizeof(icmphdr) + kPingDataSize] = {};
    icmphdr header{};
    // The checksum and identifier stay 0: for a datagram ICMP socket the Linux kernel fills in
    // both.
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request, &header, sizeof header);
    std::memcpy(request + sizeof header, kPingData, kPingDataSize);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    const Clock::time_point start = Clock::now();
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return -1;
    // Fixed once before the loop, so packets that are not ours use up the wait instead of
    // restarting it.
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    unsigned char reply[kPingDataSize + 48];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, remainingMs(deadline)) != 1)
            return -1;
        const ssize_t got = recv(fd, reply, sizeof reply, 0);
        if (got < 0)
            return -1;
        // Anything else that arrives is skipped and the loop waits for what is left of the time.
        if (isOurEcho(reply, got, sequence))
            return elapsedMs(start);
    }
}

// A bare host name parses as a path and has an empty host part, so it is returned as given; a full
// address is cut down to its host.
QString hostOf(const QString &address)
{
    const QString host = QUrl(address, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    return host.isEmpty() ? address : host;
}

} // namespace

// Default pinger. Returns milliseconds, or -1 for an empty name, a failed lookup or no answer. The
// TCP connect is used when the echo socket cannot be opened, not when an echo goes unanswered.
int icmpPingRtt(const QString &host, int timeoutMs)
{
    const QByteArray name = host.toUtf8();
    if (name.isEmpty())
        return -1;
    in_addr address{};
    if (!resolveIpv4(name, &address))
        return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return tcpConnectRtt(address, timeoutMs);
    const int rtt = echoRtt(fd, address, timeoutMs);
    close(fd);
    return rtt;
}

// Turns "pkg/game.json" into "pkg/game_encrypt.json". Only the part after the last slash is
// examined, so "_encrypt" in a folder name does not count. A name already marked, or one not
// ending in .json, comes back unchanged.
QString NxSDKRequestSourceInfo::encryptedManifestAddress(const QString &url)
{
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    QString name = slash < 0 ? url : url.mid(slash + 1);
    if (name.contains(QLatin1String("_encrypt")) || !name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return url;
    // Removes the five characters of ".json" in whatever case they had; the new ending is always
    // lower case.
    name.chop(5);
    name += QStringLiteral("_encrypt.json");
    return slash < 0 ? name : url.left(slash + 1) + name;
}

// A full web address keeps its own host even when a fastest one was found; only a relative address
// is joined to the chosen host.
QString NxSDKRequestSourceInfo::manifestAddressOnHost(const QString &host, const QString &manifestUrl)
{
    if (host.isEmpty())
        return manifestUrl;
    if (isWebAddress(manifestUrl))
        return manifestUrl;
    return joinedWithOneSlash(host, manifestUrl);
}

void NxSDKRequestSourceInfo::replaceFastestCdns(const FastestCdnMap &hosts)
{
    std::lock_guard<std::mutex> lock(fastestCdnMutex);
    fastestCdns = hosts;
}

// Returns a copy made under the lock, so the caller can go through it while replaceFastestCdns
// puts in a new map.
FastestCdnMap NxSDKRequestSourceInfo::getFastestCdns() const
{
    std::lock_guard<std::mutex> lock(fastestCdnMutex);
    return fastestCdns;
}

// An empty function restores the real ping, so latencyPinger can be called without a test. A run
// already started keeps the copy it took.
void NxSDKRequestSourceInfo::setLatencyPinger(std::function<int(const QString &, int)> pinger)
{
    if (pinger)
        latencyPinger = std::move(pinger);
    else
        latencyPinger = &icmpPingRtt;
}

// Uses no member, which lets it run on a pool thread. For times of 40, -1 and 25 it picks the
// third address at 25; with useCdnSort it stops at the first, at 40, and never asks the others.
FastestCdnMap NxSDKRequestSourceInfo::measureFastestCdns(const std::unordered_map<CdnType, QList<QString>> &cdns,
                                                         bool useCdnSort,
                                                         const std::function<int(const QString &, int)> &pinger,
                                                         const QString &traceId)
{
    FastestCdnMap result;
    for (const auto &[kind, addresses] : cdns) {
        int best = INT_MAX;
        for (const QString &address : addresses) {
            const QString host = hostOf(address);
            qInfo().noquote() << gameDataLogLine(Step::PinTestSpeed_Info, traceId) << " : PinTestSpeed cdn type "
                              << int(kind) << " host" << host;
            const int rtt = pinger(host, kPingTimeoutMs);
            if (rtt < 0) {
                qCritical().noquote() << gameDataLogLine(Step::PinTestSpeed_Failed, traceId)
                                      << " : PinTestSpeed icmp failed host" << host << "type " << int(kind);
                continue;
            }
            qInfo().noquote() << gameDataLogLine(Step::PinTestSpeed_Success, traceId) << " : PinTestSpeed host" << host
                              << "rtt(ms)" << rtt << "(IcmpSendEcho)";
            if (useCdnSort) {
                // The pinger gets the bare host, but the full address is stored, because the
                // manifest address is built from it.
                result[kind] = {address, rtt};
                break;
            }
            // Strictly smaller, so on equal times the earlier address stays.
            if (rtt < best) {
                result[kind] = {address, rtt};
                best = rtt;
            }
        }
        const auto chosen = result.find(kind);
        if (chosen != result.end()) {
            qInfo().noquote() << gameDataLogLine(Step::PinTestSpeed_Success, traceId) << " : PinTestSpeed cdn type"
                              << int(kind) << "minRtt(ms)" << std::get<1>(chosen->second) << " select url"
                              << std::get<0>(chosen->second) << " useCdnSort " << useCdnSort;
        } else if (!addresses.isEmpty()) {
            qCritical().noquote() << gameDataLogLine(Step::PinTestSpeed_Failed, traceId)
                                  << " : PinTestSpeed cannot find any usefull host fallback to use the first url"
                                  << addresses.first() << " useCdnSort " << useCdnSort;
            // With no answer the first address is still offered, so downloads have a host to try.
            // A kind with an empty list gets no entry at all.
            result[kind] = {addresses.first(), kUnreachedRtt};
        }
    }
    return result;
}

void NxSDKRequestSourceInfo::pingTestSpeed(int scene, const std::unordered_map<CdnType, QList<QString>> &cdns,
                                           bool useCdnSort, const QString &manifestUrl, const QString &manifestMd5,
                                           const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::PinTestSpeed, traceId) << " : PinTestSpeed async start, scene "
                      << scene << " useCdnSort " << useCdnSort << " jsonCdnUrl " << manifestUrl << " cdns size "
                      << cdns.size();
    // Only the measuring runs on the pool; everything touching this object runs on its own thread,
    // and not at all once it is gone.
    QPointer<NxSDKRequestSourceInfo> self(this);
    // Everything the task needs is copied in, latencyPinger included, so measuring never reads
    // this object from the pool thread.
    QThreadPool::globalInstance()->start([self, cdns, useCdnSort, manifestUrl, manifestMd5, traceId,
                                          pinger = latencyPinger] {
        const FastestCdnMap result = measureFastestCdns(cdns, useCdnSort, pinger, traceId);
        // Posted to the application object because self may be gone by now; self is tested only
        // once the lambda runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, manifestUrl, manifestMd5, traceId] {
                if (!self)
                    return;
                // Without a main package entry the host stays empty, and manifestAddressOnHost
                // then returns the manifest address without a host in front.
                const auto main = result.find(CdnType::MainPackage);
                const QString mainHost = main == result.end() ? QString() : std::get<0>(main->second);
                reportDownCdnErrCdnSwitch(mainHost);
                // Stored before the manifest download starts, so code that handles the manifest
                // finds the new hosts in getFastestCdns.
                self->replaceFastestCdns(result);
                // The file name is changed first and the host added after: "pkg/game.json" on host
                // H becomes "H/pkg/game_encrypt.json".
                const QString fullUrl = self->manifestAddressOnHost(mainHost, self->encryptedManifestAddress(manifestUrl));
                qInfo().noquote() << gameDataLogLine(Step::DownLoadManifest, traceId)
                                  << " : begin download jsonCdnUrl full url " << fullUrl;
                self->downloadManifest(fullUrl, manifestMd5, traceId);
            },
            Qt::QueuedConnection);
    });
}
