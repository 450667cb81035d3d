// A small program for the process tests. With PROCESS_HELPER_RECORD set it writes its working
// folder and its arguments, each ended by a NUL byte, to that file (through a temporary file,
// so a reader never sees half of it). With "--hold" as its only argument it then runs until its
// standard input closes. It links nothing but the C++ library, so the tests can copy it around.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool record(const char *path, int argc, char **argv)
{
    char folder[4096];
    if (!::getcwd(folder, sizeof folder))
        return false;
    const std::string temporary = std::string(path) + ".part";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(folder, 1, std::strlen(folder) + 1, file);
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
    const bool written = std::fclose(file) == 0;
    return written && std::rename(temporary.c_str(), path) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *path = std::getenv("PROCESS_HELPER_RECORD")) {
        if (!record(path, argc, argv))
            return 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    return 0;
}
