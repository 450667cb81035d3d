#include "LaunchMode.h"

#include "FakeGameClient.h"
#include "GameSettings.h"
#include "PlayMode.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <csignal>
#include <utility>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t kBlockSize = 2048;
const char kDefaultKey[] = "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh";
const char kDefaultIv[] = "b3RZaEtmV3pQcXJMbmdBYw==";

std::string env(const char *name, const std::string &fallback = {})
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

// Base64 as RFC 4648 writes it; anything else ends the text.
std::string fromBase64(const std::string &text, bool *ok)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    *ok = !text.empty() && text.size() % 4 == 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            *ok = false;
            return {};
        }
        buffer = (buffer << 6) | uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// The pair the launcher encrypts with: FAKEGAME_AES_KEY and FAKEGAME_AES_IV, else the settings
// file's "aesOpenApi" ("<key>,<iv>"), else the suite's default.
std::pair<std::string, std::string> aesPair()
{
    const std::string shared = gameSetting("aesOpenApi");
    const size_t comma = shared.find(',');
    if (comma == std::string::npos)
        return {env("FAKEGAME_AES_KEY", kDefaultKey), env("FAKEGAME_AES_IV", kDefaultIv)};
    return {env("FAKEGAME_AES_KEY", shared.substr(0, comma)), env("FAKEGAME_AES_IV", shared.substr(comma + 1))};
}

// AES-CBC with PKCS#7 padding; the key's length chooses 128, 192 or 256 bits.
bool decrypt(const std::string &base64, std::string *plain, std::string *why)
{
    bool ok = false;
    const auto [keyText, ivText] = aesPair();
    const std::string key = fromBase64(keyText, &ok);
    const std::string iv = fromBase64(ivText, &ok);
    const EVP_CIPHER *cipher = key.size() == 16   ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                               : key.size() == 32 ? EVP_aes_256_cbc()
                                                  : nullptr;
    const std::string data = fromBase64(base64, &ok);
    if (!cipher || iv.size() != 16 || !ok) {
        *why = "not base64 or no key";
        return false;
    }
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    std::string out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    const bool done =
        EVP_DecryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                           reinterpret_cast<const unsigned char *>(iv.data()))
            == 1
        && EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                             reinterpret_cast<const unsigned char *>(data.data()), int(data.size()))
               == 1
        && EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!done) {
        *why = "does not decrypt";
        return false;
    }
    out.resize(size_t(written + last));
    *plain = out;
    return true;
}

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string argumentValue(int argc, char **argv, const std::string &prefix)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) == 0)
            return argument.substr(prefix.size());
    }
    return {};
}

// The block's text up to its first zero byte, at most the block's size.
bool readBlock(const std::string &name, std::string *text, std::string *why)
{
    const int fd = ::open(("/dev/shm/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = "no block " + name + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes(kBlockSize, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n <= 0) {
        *why = "empty block";
        return false;
    }
    bytes.resize(size_t(n));
    *text = bytes.substr(0, bytes.find('\0'));
    return true;
}

// The launch data, or why there is none.
std::string payloadMember(int argc, char **argv, std::string *payload)
{
    std::string why;
    std::string name;
    std::string encrypted;
    if (!decrypt(argumentValue(argc, argv, "-Key="), &name, &why))
        return "\"payloadError\":" + jsonText("key " + why);
    if (!readBlock(name, &encrypted, &why) || !decrypt(encrypted, payload, &why))
        return "\"blockName\":" + jsonText(name) + ",\"payloadError\":" + jsonText(why);
    return "\"blockName\":" + jsonText(name) + ",\"payload\":" + *payload;
}

std::string workingFolder()
{
    char buffer[4096] = {};
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

void writeRecord(int argc, char **argv, std::string *payload)
{
    const std::string path = env("FAKEGAME_RECORD");
    if (path.empty())
        return;
    std::ostringstream record;
    record << "{\"arguments\":[";
    for (int i = 1; i < argc; ++i)
        record << (i > 1 ? "," : "") << jsonText(argv[i]);
    record << "],\"pid\":" << ::getpid() << ",\"workingFolder\":" << jsonText(workingFolder()) << ",\"NXSDK_LAUNCHER_DIR\":"
           << jsonText(env("NXSDK_LAUNCHER_DIR")) << "," << payloadMember(argc, argv, payload) << "}\n";
    std::ofstream(path + ".tmp") << record.str();
    std::rename((path + ".tmp").c_str(), path.c_str());
}

std::string pipeNameOf(const std::string &payload)
{
    const std::string key = "\"IpcPipeName\":\"";
    const size_t at = payload.find(key);
    if (at == std::string::npos)
        return {};
    std::string name;
    for (size_t i = at + key.size(); i < payload.size() && payload[i] != '"'; ++i) {
        if (payload[i] == '\\' && i + 1 < payload.size())
            ++i;
        name.push_back(payload[i]);
    }
    return name;
}

// Runs the FAKEGAME_IPC steps ("handshake,ping,restart,sleep:<ms>,exit:<code>") on the pipe of
// the launch data; each step's reply goes as one line to "<record>.ipc". The exit code.
int runIpcSteps(const std::string &payload)
{
    const std::string steps = env("FAKEGAME_IPC");
    std::ofstream log(env("FAKEGAME_RECORD", "/dev/null") + ".ipc", std::ios::app);
    const std::string pipe = pipeNameOf(payload);
    FakeGameClient client(std::u16string(pipe.begin(), pipe.end()));
    std::istringstream list(steps);
    std::string step;
    uint64_t requestId = 1;
    while (std::getline(list, step, ',')) {
        std::string reply;
        if (step == "handshake") {
            client.command("connect", &reply);
            std::string sent;
            client.command("handshake " + std::to_string(requestId++) + " " + env("FAKEGAME_APP_ID"), &sent);
            client.command("recv 10000", &reply);
        } else if (step == "ping" || step == "restart") {
            std::string sent;
            // A restart request carries its code, 0.
            const std::string frame = step == "ping" ? "frame 3 " + std::to_string(requestId++) + " +"
                                                     : "frame 5 " + std::to_string(requestId++) + " + 00000000";
            client.command(frame, &sent);
            client.command("recv 10000", &reply);
        } else if (step.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(6))));
            reply = "slept";
        } else if (step.rfind("exit:", 0) == 0) {
            log << step << "\n";
            return std::stoi(step.substr(5));
        } else {
            reply = "unknown-step";
        }
        log << step << " " << reply << "\n";
        log.flush();
    }
    return 0;
}

// The start program ends as the game did, so that whoever started it sees the crash.
void endBySignal(int signal)
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Started as "<root>/VeldmarkClient": the copy in the binaries folder runs the game, with the
// same arguments and environment, as the real start program hands over.
bool startsShippingCopy(char **argv, int *exitCode)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    const std::string path(self, size_t(n));
    const size_t slash = path.rfind('/');
    if (path.substr(slash + 1) != "VeldmarkClient")
        return false;
    const std::string shipping = path.substr(0, slash) + "/Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping";
    if (::access(shipping.c_str(), X_OK) != 0)
        return false;
    pid_t child = 0;
    argv[0] = const_cast<char *>(shipping.c_str());
    // The copy ends with its starter, as a game ends with the program that started it.
    ::setenv("FAKEGAME_PARENT_PID", std::to_string(::getpid()).c_str(), 1);
    if (::posix_spawn(&child, shipping.c_str(), nullptr, nullptr, argv, environ) != 0) {
        *exitCode = 3;
        return true;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        endBySignal(WTERMSIG(status));
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    return true;
}

} // namespace

int runLaunchMode(int argc, char **argv)
{
    const std::string parent = env("FAKEGAME_PARENT_PID");
    if (!parent.empty()) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::to_string(::getppid()) != parent)
            return 5;
    }
    int exitCode = 0;
    if (startsShippingCopy(argv, &exitCode))
        return exitCode;
    std::string payload;
    writeRecord(argc, argv, &payload);
    if (!std::getenv("FAKEGAME_IPC"))
        return runPlayMode(argc, argv, pipeNameOf(payload));
    return runIpcSteps(payload);
}
