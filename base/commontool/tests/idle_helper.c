/* A small program that only waits. Test copies of it run from different folders; with the
 * argument "child" it first starts /bin/sleep as a child and prints that child's pid. An alarm
 * ends every copy on its own should a test die before cleaning up. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    alarm(120);
    if (argc > 1 && strcmp(argv[1], "child") == 0) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(120);
            execl("/bin/sleep", "sleep", "600", (char *)NULL);
            _exit(127);
        }
        printf("%d\n", (int)child);
    } else {
        printf("ready\n");
    }
    fflush(stdout);
    for (;;)
        pause();
}
