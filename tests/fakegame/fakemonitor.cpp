// A stand-in for the crash monitor: writes its arguments and working folder, one per line, to
// the file named by FAKEMONITOR_RECORD, and ends.
#include <cstdlib>
#include <fstream>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *path = std::getenv("FAKEMONITOR_RECORD");
    if (!path)
        return 0;
    char folder[4096] = {};
    std::ofstream record(path);
    record << "cwd " << (::getcwd(folder, sizeof folder) ? folder : "") << "\n";
    for (int i = 1; i < argc; ++i)
        record << "arg " << argv[i] << "\n";
    return 0;
}
