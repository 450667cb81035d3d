// Stands in for a program of the suite that a sanitizer finds fault with, for the road
// harness's test of its sanitizer check:
//
//   sanitizer_standin probe                      prints "instrumented" or "plain"
//   sanitizer_standin leak|overflow|undefined|clean [<file>]
//
// With a file, it first waits until the file exists. Then it loses a heap block, writes past
// the end of one or overflows a signed integer, and ends with 0 unless the sanitizer ends it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void *volatile g_kept = nullptr;

bool instrumented()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

void waitForFile(const char *path)
{
    struct stat info {};
    while (::stat(path, &info) != 0)
        ::usleep(20000);
}

// The only pointer to the block is dropped once this frame is gone.
__attribute__((noinline)) void leak()
{
    g_kept = std::malloc(48);
    std::memset(g_kept, 1, 48);
    g_kept = nullptr;
}

__attribute__((noinline)) int overflow(int index)
{
    char *block = static_cast<char *>(std::malloc(8));
    block[index] = 1;
    const int value = block[0];
    std::free(block);
    return value;
}

__attribute__((noinline)) int undefined(int addend)
{
    volatile int big = INT_MAX;
    return big + addend;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *mode = argv[1];
    if (std::strcmp(mode, "probe") == 0) {
        std::puts(instrumented() ? "instrumented" : "plain");
        return 0;
    }
    if (argc > 2)
        waitForFile(argv[2]);
    if (std::strcmp(mode, "leak") == 0)
        leak();
    else if (std::strcmp(mode, "overflow") == 0)
        std::printf("%d\n", overflow(argc + 6));
    else if (std::strcmp(mode, "undefined") == 0)
        std::printf("%d\n", undefined(argc));
    else if (std::strcmp(mode, "clean") != 0)
        return 2;
    return 0;
}
