/* Fills the process table: process_crowd COUNT starts COUNT child processes that only wait,
 * prints "ready COUNT" once all of them run, and ends when its standard input closes (or after
 * ten minutes). The children wait on a pipe whose writing end only this program holds, so they
 * end with it however it ends, a SIGKILL included. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const long count = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
    if (count <= 0)
        return 2;
    alarm(600);
    signal(SIGCHLD, SIG_IGN); /* no zombies left behind */
    int alive[2];
    if (pipe(alive) != 0)
        return 1;
    for (long i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            close(alive[1]);
            char byte;
            while (read(alive[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
    }
    close(alive[0]);
    printf("ready %ld\n", count);
    fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
