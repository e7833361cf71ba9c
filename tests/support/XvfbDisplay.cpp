#include "XvfbDisplay.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XvfbDisplay {
namespace {
pid_t xvfbPid = 0;
} // namespace

bool start(const QByteArray &screen)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    xvfbPid = fork();
    if (xvfbPid == 0) {
        close(ready[0]);
        // Goes with this test, however it ends; keeps no pipe of the test runner open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        const QByteArray program = QFile::encodeName(xvfb);
        const QByteArray fd = QByteArray::number(ready[1]);
        // -displayfd: it prints the display's number once it accepts clients.
        execl(program.constData(), program.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen",
              "0", screen.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    QByteArray number;
    char ch;
    while (read(ready[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(ready[0]);
    if (number.isEmpty())
        return false;
    qputenv("DISPLAY", ":" + number);
    return true;
}

void stop()
{
    if (xvfbPid <= 0)
        return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
}

} // namespace XvfbDisplay
