/* A small program that only waits. Test copies of it run from different folders; with the
 * argument "child" it first starts /bin/sleep as a child and prints that child's pid. An alarm
 * ends every copy on its own should a test die before cleaning up. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    alarm(120);
    if (argc > 1 && strcmp(argv[1], "child") == 0) {
        /* The pid is printed only once the child runs /bin/sleep: the close-on-exec pipe ends
         * at its exec. Before that the child still shows this program's image, and a test that
         * reads the process table then would see a different process from the one it ends. */
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            alarm(120);
            close(ready[0]);
            execl("/bin/sleep", "sleep", "600", (char *)NULL);
            _exit(127);
        }
        close(ready[1]);
        char byte;
        while (read(ready[0], &byte, 1) > 0) {
        }
        close(ready[0]);
        printf("%d\n", (int)child);
    } else {
        printf("ready\n");
    }
    fflush(stdout);
    for (;;)
        pause();
}
