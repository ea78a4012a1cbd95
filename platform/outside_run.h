// An outside program run without a shell: the one way, beside system(), that
// a program of the robot starts another. Text given to it (a notice's words)
// reaches it as an argument and is never read by a shell.
#ifndef ROBOT_PLATFORM_OUTSIDE_RUN_H
#define ROBOT_PLATFORM_OUTSIDE_RUN_H

// How long a program run by outside_run may take, in milliseconds of real
// time: a notice script ends itself after SLACK_TIMEOUT (at most 120 s, and
// half a second for its watchdog); the rest is for the interpreter to start.
#define OUTSIDE_RUN_DEADLINE_MS 125000u

#ifdef __cplusplus
extern "C" {
#endif

// Runs argv[0], looked up on PATH, with the arguments argv[1] ... up to a
// null pointer, and waits for it to end, with SIGINT and SIGQUIT ignored and
// SIGCHLD held meanwhile, as system() does; the program starts with every
// signal at its default and none blocked, in a process group of its own.
// Gives the wait status as system() gives it, an exit status of 127 when the
// program cannot be found or started (as a shell would say), or -1 when no
// process could be made or argv names no program. A program still running
// OUTSIDE_RUN_DEADLINE_MS after it started is killed with its whole process
// group (SIGKILL) and reaped: the status is then that of a kill by SIGKILL.
int outside_run(const char *const argv[]);

#ifdef __cplusplus
}
#endif

#endif
