/*
 * Turns a fatal signal into a small text dump and then lets the same signal end the process.
 * install() does the work that needs Qt or the heap: it fills the global buffers, loads the
 * unwinder, sets up the alternate stack and then registers onCrashSignal. At crash time the first
 * thread to claim g_owner builds the file name from those buffers, and writeDump sends each
 * section through SafeOut straight to the descriptor. Last, endBySignal restores the default
 * action and raises the signal again.
 */
#include "platform/CrashSignalWriter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathBytes = 4096;
constexpr size_t kModuleBytes = 256;
// Room for the handler when the ordinary stack is exhausted, as after runaway recursion. It has to
// hold the 4096-byte buffers of makeFolders and copyFile, the frame array of writeDump and
// whatever the library calls use.
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kMaxFrames = 128;
constexpr char kFilePrefix[] = "PC_CC_";
constexpr char kFileSuffix[] = ".dmp";

// Everything the handler reads, prepared before any crash. The handler owns g_path.
char g_dir[kPathBytes];
char g_module[kModuleBytes];
// The 64 extra bytes are for the file name. After the folder come a slash, 6 prefix characters, at
// most 20 digits, 4 suffix characters and the NUL: 32 bytes at most.
char g_path[kPathBytes + 64];
std::atomic<bool> g_stderr{true};
std::atomic<bool> g_installed{false};
// The thread that is writing a dump (0: none).
std::atomic<long> g_owner{0};
// Allocated by the first install and kept from then on, since the kernel holds its address for as
// long as the thread has it as alternate stack.
char *g_altStack = nullptr;

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Unbuffered output to one descriptor with only write(2); remembers the first failure.
class SafeOut
{
public:
    explicit SafeOut(int fd) : m_fd(fd) {}

    // Loops because write(2) may take only part of the data or be interrupted before taking any.
    // After the first failure later calls do nothing, so callers can chain output and look at
    // error() once at the end.
    void bytes(const char *data, size_t size)
    {
        while (size > 0 && m_error == 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A return of 0 sets no errno, so it is recorded as EIO; otherwise the loop could
                // spin without progress.
                m_error = n < 0 ? errno : EIO;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }
    SafeOut &text(const char *value)
    {
        bytes(value, std::strlen(value));
        return *this;
    }
    // Fills the buffer from its end, since digits come out lowest first: 407 stores 7, 0, 4 and
    // writes from the 4. The do-while gives "0" for zero, and 24 bytes cover the 20 digits of the
    // largest 64-bit value.
    SafeOut &dec(uint64_t value)
    {
        char digits[24];
        size_t at = sizeof digits;
        do {
            digits[--at] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        bytes(digits + at, sizeof digits - at);
        return *this;
    }
    SafeOut &sdec(int64_t value)
    {
        if (value < 0) {
            text("-");
            // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
            // counterpart does not fit the signed type.
            return dec(uint64_t(0) - uint64_t(value));
        }
        return dec(uint64_t(value));
    }
    // Fixed width with leading zeros: 0x1f becomes 0x000000000000001f, so addresses line up in the
    // dump.
    SafeOut &hex(uint64_t value)
    {
        char digits[18];
        for (int i = 15; i >= 0; --i) {
            digits[2 + i] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        }
        digits[0] = '0';
        digits[1] = 'x';
        bytes(digits, sizeof digits);
        return *this;
    }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

void say(const char *a, const char *b = nullptr)
{
    if (!g_stderr.load(std::memory_order_relaxed))
        return;
    SafeOut err(STDERR_FILENO);
    err.text("[Crash] ").text(a);
    if (b)
        err.text(" ").text(b);
    err.text("\n");
}

// Appends text to a NUL-terminated buffer of the given capacity; false when it does not fit.
bool append(char *buffer, size_t capacity, const char *text)
{
    const size_t used = std::strlen(buffer);
    const size_t add = std::strlen(text);
    // The extra 1 is the terminating NUL, which the copy below takes along. When the text does not
    // fit, the buffer stays as it was.
    if (used + add + 1 > capacity)
        return false;
    std::memcpy(buffer + used, text, add + 1);
    return true;
}

void decimalText(uint64_t value, char (&out)[24])
{
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const size_t size = sizeof digits - at;
    std::memcpy(out, digits + at, size);
    out[size] = '\0';
}

// mkdir -p with mkdir(2) alone.
void makeFolders(const char *path)
{
    char partial[kPathBytes];
    const size_t size = std::min(std::strlen(path), kPathBytes - 1);
    // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b". Results are ignored
    // because existing parents fail too; if the folder is still missing, the open() of the dump
    // fails.
    for (size_t i = 1; i <= size; ++i) {
        if (i == size || path[i] == '/') {
            std::memcpy(partial, path, i);
            partial[i] = '\0';
            ::mkdir(partial, 0700);
        }
    }
}

// Copies a small /proc file into the dump.
void copyFile(SafeOut &out, const char *path)
{
    // A file that cannot be opened adds nothing, and the dump goes on with its next section.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.bytes(chunk, size_t(n));
    }
    ::close(fd);
}

void writeThreadName(SafeOut &out, long tid)
{
    char path[64] = "/proc/self/task/";
    char number[24];
    decimalText(uint64_t(tid), number);
    append(path, sizeof path, number);
    append(path, sizeof path, "/comm");
    copyFile(out, path); // the name ends with its own line feed
}

void writeRegisters(SafeOut &out, const void *context)
{
    if (!context)
        return;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    // The names follow the index order of gregs in the x86-64 ucontext, so index 16 is rip.
    // Reordering them would label values wrongly.
    static const char *const names[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",
                                        "rdi", "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp",
                                        "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    for (int i = 0; i < NGREG && i < int(std::size(names)); ++i)
        out.text(names[i]).text(" ").hex(uint64_t(uc->uc_mcontext.gregs[i])).text("\n");
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i)
        out.text("x").dec(uint64_t(i)).text(" ").hex(uc->uc_mcontext.regs[i]).text("\n");
    out.text("sp ").hex(uc->uc_mcontext.sp).text("\n");
    out.text("pc ").hex(uc->uc_mcontext.pc).text("\n");
    out.text("pstate ").hex(uc->uc_mcontext.pstate).text("\n");
#else
    (void)uc;
    out.text("(not recorded on this architecture)\n");
#endif
}

void writeDump(SafeOut &out, int fd, int sig, const siginfo_t *info, const void *context, long tid,
               uint64_t seconds)
{
    out.text("Veldmark crash dump 1\n");
    out.text("module: ").text(g_module).text("\n");
    out.text("pid: ").dec(uint64_t(::getpid())).text("\n");
    out.text("time: ").dec(seconds).text("\n");
    out.text("signal: ").dec(uint64_t(sig)).text(" ").text(signalName(sig)).text("\n");
    out.text("code: ").sdec(info ? info->si_code : 0).text("\n");
    out.text("address: ").hex(info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0).text("\n");
    out.text("thread: ").dec(uint64_t(tid)).text(" ");
    writeThreadName(out, tid);
    out.text("registers:\n");
    writeRegisters(out, context);
    out.text("stack:\n");
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // backtrace_symbols_fd writes to the descriptor itself, bypassing SafeOut. The order still
    // holds because SafeOut buffers nothing, but a failure in here does not show in out.error().
    if (out.error() == 0)
        ::backtrace_symbols_fd(frames, count, fd);
    // The mappings let raw stack and register addresses be matched to a module and an offset
    // later, despite address randomisation.
    out.text("maps:\n");
    copyFile(out, "/proc/self/maps");
}

// The default action must be in place before the raise, or the signal would enter onCrashSignal
// again instead of ending the process.
void endBySignal(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig); // pending while the handler runs; it ends the process when the handler returns
}

void onCrashSignal(int sig, siginfo_t *info, void *context)
{
    const long tid = long(::syscall(SYS_gettid));
    long owner = 0;
    // Claims the dump for one thread. On failure the exchange stores the current owner in "owner",
    // which tells a second fault in the writing thread from a crash in another one. g_owner is not
    // released, so a process writes at most one dump.
    if (!g_owner.compare_exchange_strong(owner, tid)) {
        if (owner == tid) { // a fault inside the handler itself
            endBySignal(sig);
            return;
        }
        for (;;) // another thread writes the dump and ends the process
            ::pause();
    }
    const int savedErrno = errno;
    say("start");
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seconds = now.tv_sec > 0 ? uint64_t(now.tv_sec) : 0;
    char number[24];
    decimalText(seconds, number);
    g_path[0] = '\0';
    append(g_path, sizeof g_path, g_dir);
    append(g_path, sizeof g_path, "/");
    append(g_path, sizeof g_path, kFilePrefix);
    append(g_path, sizeof g_path, number);
    append(g_path, sizeof g_path, kFileSuffix);
    say("filename", g_path);
    struct stat folder {};
    // The folder may have been removed since install(), so it is made again with plain system
    // calls, as Qt cannot be used here.
    if (::stat(g_dir, &folder) != 0)
        makeFolders(g_dir);
    // O_TRUNC lets a crash in the same second replace the earlier file, and O_NOFOLLOW makes the
    // open fail if the name is a symbolic link. The signal still ends the process when no file can
    // be opened.
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        say("create dump");
        SafeOut out(fd);
        writeDump(out, fd, sig, info, context, tid, seconds);
        if (out.error() != 0) {
            char code[24];
            decimalText(uint64_t(out.error()), code);
            say("dump write failed:", code);
        }
        ::close(fd);
    }
    errno = savedErrno;
    endBySignal(sig);
}

// sigaltstack applies to the calling thread alone; handlers run by other threads use those
// threads' own stacks. A repeated install passes the same memory again.
bool installAltStack()
{
    if (!g_altStack)
        g_altStack = new char[kAltStackBytes];
    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackBytes;
    return ::sigaltstack(&stack, nullptr) == 0;
}

} // namespace

bool CrashSignalWriter::install(const QString &module, const QString &dumpDir, bool logToStderr)
{
    CrashSignalOptions options;
    options.dumpDir = dumpDir;
    options.module = module;
    options.logToStderr = logToStderr;
    return install(options);
}

bool CrashSignalWriter::install(const CrashSignalOptions &options)
{
    const QString cleanDir = QDir::cleanPath(options.dumpDir);
    const QByteArray dir = QFile::encodeName(cleanDir);
    const QByteArray module = options.module.toUtf8();
    // Checked before any global changes, so a refused call leaves an earlier configuration intact.
    // The lengths are those of the encoded bytes, not of the QString, and the module name can have
    // at most 255 of them.
    if (dir.isEmpty() || size_t(dir.size()) >= kPathBytes - 64 || size_t(module.size()) >= kModuleBytes)
        return false;
    QDir().mkpath(cleanDir);
    // The added byte copies the NUL that QByteArray keeps after its data; the handler relies on it
    // for strlen.
    std::memcpy(g_dir, dir.constData(), size_t(dir.size()) + 1);
    std::memcpy(g_module, module.constData(), size_t(module.size()) + 1);
    g_stderr.store(options.logToStderr);

    // The first backtrace loads the unwinder; in the handler that would mean dlopen and malloc.
    void *frames[4];
    ::backtrace(frames, 4);

    installAltStack();
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Registered after the buffers are filled and the unwinder is loaded, because the handler can
    // run as soon as the first sigaction succeeds.
    for (int sig : kSignals) {
        if (::sigaction(sig, &action, nullptr) != 0)
            return false;
    }
    g_installed.store(true);
    return true;
}

bool CrashSignalWriter::isInstalled()
{
    return g_installed.load();
}

// Must give the same name as the handler, which puts it together without Qt: 1700000000 gives
// "PC_CC_1700000000.dmp".
QString CrashSignalWriter::dumpFileName(qint64 seconds)
{
    return QStringLiteral("%1%2%3").arg(QLatin1String(kFilePrefix)).arg(seconds).arg(QLatin1String(kFileSuffix));
}
