#pragma once

// Helpers shared by the benchmark programs: monotonic timing, child processes without a
// shell, medians and the one-line result format bench/run.sh collects.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Bench {

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Starts `program` with `args`; stdout (and stderr when `quiet`) go to /dev/null unless
// `stdoutFd` is given. Answers the pid, or -1.
inline pid_t start(const QStringList &argv, bool quiet = true, int stdoutFd = -1)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : argv)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> cargv;
    for (QByteArray &b : bytes)
        cargv.push_back(b.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline int wait(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a process to its end; answers milliseconds from spawn to exit (negative on failure).
inline double runTimed(const QStringList &argv)
{
    const double t0 = nowMs();
    const int rc = wait(start(argv));
    const double t = nowMs() - t0;
    return rc == 0 ? t : -1.0;
}

// Runs a process and answers what it printed.
inline QByteArray runCapture(const QStringList &argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = start(argv, true, fds[1]);
    close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    wait(pid);
    return out;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// name, ours, reference, ratio, target, verdict: one line, tab-separated columns.
inline void report(const char *name, double ours, double ref, double target, const char *unit = "ms")
{
    const double ratio = ref > 0 ? ours / ref : 0;
    std::printf("%-34s ours %10.3f %s  ref %10.3f %s  ratio %6.3f  target <= %.2f  %s\n", name, ours, unit,
                ref, unit, ratio, target, ours >= 0 && ref > 0 && ratio <= target ? "PASS" : "MISS");
    std::fflush(stdout);
}

// A line for context: the same columns, no target.
inline void inform(const char *name, double ours, double ref, const char *unit = "ms")
{
    const double ratio = ref > 0 ? ours / ref : 0;
    std::printf("%-34s ours %10.3f %s  ref %10.3f %s  ratio %6.3f  (context)\n", name, ours, unit, ref, unit, ratio);
    std::fflush(stdout);
}

inline void skip(const char *name, const char *reason)
{
    std::printf("%-34s SKIP: %s\n", name, reason);
    std::fflush(stdout);
}

} // namespace Bench
