/*
 * Gives each numbered step of a run contents that can be worked out again from the number alone,
 * so a test can tell from a file which step wrote it. Child programs go through one function that
 * folds failed starts, timeouts, crashes and exits into a single result. The run length is one
 * file-wide variable, so takeScaleArguments has to run before scale() is read.
 */
#include "ReliabilitySupport.h"

#include "FileManager.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <cstdio>
#include <cstring>

namespace Reliability {

namespace {
int runScale = 1;
}

QVariantList tableForStep(qint64 step)
{
    QVariantList table;
    for (const QString &name : FileManager::builtInTemplateNames())
        table.append(Preferences::makeTemplateEntry(name));
    table.append(Preferences::makeTemplateEntry(QStringLiteral("Step-%1.txt").arg(step)));
    return table;
}

qint64 stepOfTable(const QVariant &table)
{
    if (table.typeId() != QMetaType::QVariantList)
        return -1;
    const QVariantList rows = table.toList();
    if (rows.isEmpty())
        return -1;
    QString name = Preferences::templateName(rows.last());
    if (!name.startsWith(QLatin1String("Step-")) || !name.endsWith(QLatin1String(".txt")))
        return -1;
    bool ok = false;
    // "Step-" is 5 characters and ".txt" 4, hence the 9: "Step-12.txt" has 11, so 2 are taken from
    // position 5, giving 12.
    const qint64 step = name.mid(5, name.size() - 9).toLongLong(&ok);
    // Building the table again and comparing all rows rejects half-written or mixed tables, and
    // names such as "Step-007.txt", which parses as 7 but is written "Step-7.txt".
    if (!ok || tableForStep(step) != rows)
        return -1;
    return step;
}

QByteArray markerForStep(qint64 step)
{
    return QByteArray("backup step ") + QByteArray::number(step) + '\n';
}

QString driverProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pn-reliability-driver");
}

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
        int timeoutMs, const std::function<void()> &childSetup)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        // The second wait lets the killed child end, so the output it left can still be read; code
        // stays -1.
        process.kill();
        process.waitForFinished();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (finished && process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    return result;
}

Run cli(const QStringList &arguments, const QProcessEnvironment &environment)
{
    return run(QStringLiteral(PN_CLI_PROGRAM), arguments, environment);
}

void takeScaleArguments(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0)
            runScale = 20;
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            runScale = std::max(1, std::atoi(argv[i] + 8));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Keeps argv null-terminated at its new, shorter length.
    argv[argc] = nullptr;
}

int scale()
{
    return runScale;
}

void figure(const QString &name, const QString &value)
{
    std::printf("FIGURE %s: %s\n", qPrintable(name), qPrintable(value));
    std::fflush(stdout);
}

} // namespace Reliability
