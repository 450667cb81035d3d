// Restart answers racing stop and re-creation. Each round a client (a thread of this very
// program, which is built as "VeldmarkClient" so the peer check admits it) shakes hands and asks
// for a restart; the host's callback answers from the worker thread while the test thread stops
// or re-creates the server at a random moment. A watchdog ends the program if a round hangs.
// The same source is built once more with ThreadSanitizer.
#include "PipeAddress.h"
#include "PipeFrame.h"
#include "Pipelink.h"
#include "TestEnvironment.h"
#include "pipelink_settings.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pipelink;

namespace {

constexpr const char *kAppId = "VELDMARK-TEST-01";
constexpr int kRounds = 1000;

enum class Outcome { Accepted, Closed, Failed };

constexpr int kInCallback = 1;
constexpr int kClientDone = 2;

struct Round
{
    std::atomic<int> phase{0}; // kInCallback | kClientDone, waited on by the test thread
    std::atomic<int> reply{-1};
    std::atomic<bool> go{false}; // the test thread is awake: both sides start the race together
    unsigned spin = 0;

    void mark(int bit)
    {
        phase.fetch_or(bit);
        phase.notify_all();
    }
    void waitForAny()
    {
        int seen = 0;
        while ((seen = phase.load()) == 0)
            phase.wait(seen);
    }
};

std::atomic<Round *> g_round{nullptr};
std::atomic<int> g_progress{0};

// A short busy delay without system calls, to move the moment of the race around.
void spinFor(unsigned n)
{
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < n * 50; ++i)
        sink = sink + i;
}

void onRestart(uint64_t requestId, uint32_t, void *)
{
    Round *round = g_round.load();
    round->mark(kInCallback);
    while (!round->go.load()) {
    }
    spinFor(round->spin);
    round->reply = PipelinkReplyRestart(requestId, 1, 0);
}

bool sendFrame(int fd, PipeMessageType type, uint64_t id, uint64_t sequence, const uint8_t *payload,
               uint32_t length)
{
    std::vector<uint8_t> frame;
    return PipeFrame::encode(uint16_t(type), id, sequence, payload, length, &frame)
           && ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// The type of the next frame, 0 when the server closed, -1 on time-out.
int receiveType(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return -1;
    uint8_t buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    DecodedFrame frame;
    if (n <= 0 || PipeFrame::decode(buffer, size_t(n), &frame) != FrameDecodeResult::Ok)
        return 0;
    return frame.type;
}

Outcome runClient(const std::u16string &name)
{
    const int fd = PipeAddress::connectTo(name);
    if (fd < 0)
        return Outcome::Failed;
    uint8_t hello[36] = {};
    PipeFrame::putU16(hello, 1);
    PipeFrame::putU16(hello + 2, 1);
    std::memcpy(hello + 20, kAppId, 16);
    const uint8_t code[4] = {};
    Outcome outcome = Outcome::Failed;
    if (sendFrame(fd, PipeMessageType::Handshake, 1, 1, hello, sizeof hello)
        && receiveType(fd) == int(PipeMessageType::HandshakeAck)
        && sendFrame(fd, PipeMessageType::RestartRequest, 2, 2, code, sizeof code)) {
        const int type = receiveType(fd);
        outcome = type == int(PipeMessageType::RestartAccepted) ? Outcome::Accepted
                  : type == 0                                    ? Outcome::Closed
                                                                 : Outcome::Failed;
        // After an accepted answer the server closes once it stops.
        if (outcome == Outcome::Accepted && receiveType(fd) != 0)
            outcome = Outcome::Failed;
    }
    ::close(fd);
    return outcome;
}

std::u16string freshName()
{
    char16_t buffer[64];
    PipelinkGeneratePipeName(buffer, 64);
    return buffer;
}

} // namespace

class TestPipelinkStress : public QObject
{
    Q_OBJECT

private slots:
    void restartAnswerRacesStopAndRecreate();
};

void TestPipelinkStress::restartAnswerRacesStopAndRecreate()
{
    TestEnvironment env;
    env.setSettings({{"pipe_app_id", kAppId}});
    pipelink::settings::reload();
    const std::u16string gameDir = QCoreApplication::applicationDirPath().toStdU16String();
    QVERIFY2(QCoreApplication::applicationFilePath().endsWith("/VeldmarkClient"),
             "the stress test must be built as VeldmarkClient");

    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        int last = -1;
        auto since = std::chrono::steady_clock::now();
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int now = g_progress.load();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(30)) {
                std::fprintf(stderr, "watchdog: round %d hangs\n", now);
                std::_Exit(70);
            }
        }
    });

    std::mt19937 random(20261216);
    int accepted = 0;
    int failedReplies = 0;
    bool running = false;
    std::u16string current;
    for (int i = 0; i < kRounds; ++i) {
        if (!running) {
            current = freshName();
            PipelinkConfig config{current.c_str(), gameDir.c_str(), &onRestart, nullptr, nullptr};
            QVERIFY2(PipelinkStart(&config) == 1, qPrintable(QString::number(PipelinkLastWin32Error())));
            running = true;
        }
        Round round;
        round.spin = random() % 1024;
        g_round = &round;
        Outcome outcome = Outcome::Failed;
        std::thread client([&outcome, &round, name = current] {
            outcome = runClient(name);
            round.mark(kClientDone);
        });
        round.waitForAny();
        round.go = true;
        spinFor(random() % 1024);
        if (random() % 2 == 0) {
            PipelinkStop();
            running = false;
        } else {
            current = freshName();
            QVERIFY(PipelinkRecreate(current.c_str()) == 1);
        }
        // The callback ran on the worker that the stop joined: its answer is in.
        const int reply = round.reply.load();
        client.join();
        QVERIFY2(reply == 0 || reply == 1, qPrintable(QString("round %1").arg(i)));
        QVERIFY2(outcome != Outcome::Failed, qPrintable(QString("round %1").arg(i)));
        if (outcome == Outcome::Accepted)
            QVERIFY2(reply == 1, qPrintable(QString("round %1").arg(i)));
        accepted += reply == 1;
        failedReplies += reply == 0;
        g_round = nullptr;
        ++g_progress;
    }
    PipelinkStop();
    finished = true;
    watchdog.join();
    qInfo("%d answers written, %d refused as late", accepted, failedReplies);
}

QTEST_GUILESS_MAIN(TestPipelinkStress)
#include "tst_pipelink_stress.moc"
