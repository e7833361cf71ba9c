#include "IntegrateCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <optional>

namespace {

using Integrations::FileManager;

const char integrateUsage[] = "usage: papernest-cli integrate install [--restart-thunar] [dolphin|nemo|thunar...]\n"
                              "       papernest-cli integrate remove [--restart-thunar] [dolphin|nemo|thunar...]\n"
                              "       papernest-cli integrate status\n";

const QString restartThunarOption = QStringLiteral("--restart-thunar");

QString &programFolder()
{
    static QString folder;
    return folder;
}

QString actionProgram()
{
    if (programFolder().isEmpty())
        return Integrations::defaultActionProgram();
    return programFolder() + QStringLiteral("/papernest-fm-action");
}

int usage(const QString &problem)
{
    QTextStream err(stderr);
    err << "papernest-cli: " << problem << "\n" << integrateUsage;
    return 2;
}

int failed(const QString &message)
{
    QTextStream(stderr) << "papernest-cli: " << message << Qt::endl;
    return 1;
}

std::optional<QByteArray> contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Thunar reads uca.xml only when it starts, and its daemon can run for the whole session.
// `thunar -q` ends it (closing its windows); the next window reads the file afresh.
bool quitThunar(QString *error)
{
    const QString thunar = QStandardPaths::findExecutable(QStringLiteral("thunar"));
    if (thunar.isEmpty()) {
        *error = QStringLiteral("thunar is not on PATH; nothing to restart");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(thunar, { QStringLiteral("-q") });
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("thunar -q did not finish");
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("thunar -q failed (exit status %1)").arg(process.exitCode());
        return false;
    }
    return true;
}

std::optional<QList<FileManager>> chosen(const QStringList &names, QString *unknown)
{
    if (names.isEmpty())
        return QList<FileManager> { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar };
    QList<FileManager> list;
    for (const QString &name : names) {
        const QString lower = name.toLower();
        std::optional<FileManager> fileManager;
        if (lower == QLatin1String("nautilus"))
            fileManager = FileManager::Nautilus;
        else if (lower == QLatin1String("dolphin"))
            fileManager = FileManager::Dolphin;
        else if (lower == QLatin1String("nemo"))
            fileManager = FileManager::Nemo;
        else if (lower == QLatin1String("thunar"))
            fileManager = FileManager::Thunar;
        if (!fileManager) {
            *unknown = name;
            return std::nullopt;
        }
        if (!list.contains(*fileManager))
            list.append(*fileManager);
    }
    return list;
}

} // namespace

void setIntegrateProgramFolder(const QString &folder)
{
    programFolder() = folder;
}

int integrateCommand(const QStringList &args)
{
    if (args.isEmpty())
        return usage(QStringLiteral("integrate needs install, remove or status"));
    const QString &verb = args.constFirst();
    const QString program = actionProgram();
    QTextStream out(stdout);
    if (verb == QLatin1String("status")) {
        if (args.size() != 1)
            return usage(QStringLiteral("integrate status takes no arguments"));
        out << Integrations::statusReport(program);
        return 0;
    }
    const bool installing = verb == QLatin1String("install");
    if (!installing && verb != QLatin1String("remove"))
        return usage(QStringLiteral("unknown integrate command \"%1\"").arg(verb));
    QStringList names = args.mid(1);
    const bool restartThunar = names.removeAll(restartThunarOption) > 0;
    QString unknown;
    const auto fileManagers = chosen(names, &unknown);
    if (!fileManagers)
        return usage(QStringLiteral("unknown file manager \"%1\" (dolphin, nemo or thunar)").arg(unknown));

    int status = 0;
    bool thunarChanged = false;
    bool thunarDone = false;
    for (FileManager fileManager : *fileManagers) {
        const QStringList paths = Integrations::files(fileManager);
        QList<std::optional<QByteArray>> before;
        for (const QString &path : paths)
            before << contentsOf(path);
        QString error;
        const bool done = installing ? Integrations::install(fileManager, program, &error)
                                     : Integrations::remove(fileManager, &error);
        if (!done) {
            status = failed(error);
            continue;
        }
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const auto after = contentsOf(paths.at(i));
            if (installing ? after.has_value() : after != before.at(i))
                out << paths.at(i) << "\n";
            if (fileManager == FileManager::Thunar && after != before.at(i))
                thunarChanged = true;
        }
        if (fileManager == FileManager::Thunar)
            thunarDone = true;
        if (installing && Integrations::state(fileManager, program) == Integrations::State::SystemWide) {
            for (const QString &path : Integrations::systemFiles(fileManager))
                out << path << " (system-wide, from the package)\n";
        }
    }
    if (thunarDone && restartThunar) {
        out.flush();
        QString error;
        if (quitThunar(&error))
            out << "Thunar was quit; its next window reads the changed actions\n";
        else
            status = failed(error);
    } else if (thunarChanged) {
        out << "Thunar reads its actions only when it starts: the change shows once Thunar is restarted "
               "(thunar -q quits it and closes its windows; or run this again with --restart-thunar)\n";
    }
    return status;
}
