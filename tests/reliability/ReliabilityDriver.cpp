// The worker processes of the reliability tests, each running one loop against the sealed HOME
// it inherits:
//
//   keys ID COUNT           COUNT settings writes on keys of its own ("reliability.ID.N"); every
//                           10th also a switch setter, every 25th a table save; prints "ok"
//   read STOPFILE           re-reads the settings store, the table and AppSettings until
//                           STOPFILE exists; prints "reads R failures F" (and the first failure)
//   tablesaves FIRST COUNT LOG  saves tableForStep(FIRST...), logging "begin K" and "done K"
//   backups FIRST COUNT LOG     writes the marker template for step K, backs up, "begin K"/"done K"
//   import FILE                 takes FILE in as a template (the intake), prints the outcome
//
// LOG lines are appended with one write() each, before and after each step: once written the
// kernel has them, so a test that kills the driver knows which step was under way.

#include "ReliabilitySupport.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateIntake.h"

#include "CloudManager.h"

#include "Platform.h"
#include "defaults/Defaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int logFd = STDOUT_FILENO;

void say(const QByteArray &line)
{
    const QByteArray whole = line + '\n';
    if (::write(logFd, whole.constData(), size_t(whole.size())) != whole.size())
        std::perror("log");
}

bool (*const switchSetters[])(bool) = {
    &Preferences::setActiveSound,
    &Preferences::setEnableDoubleClick,
    &Preferences::setEnableHidePopup,
    &Preferences::setRevealInFinder,
};

int keys(int id, int count)
{
    Defaults &defaults = Preferences::sharedDefaults();
    bool ok = true;
    for (int n = 0; n < count; ++n) {
        defaults.setObject(QStringLiteral("%1:%2").arg(id).arg(n),
                           QStringLiteral("reliability.%1.%2").arg(id).arg(n));
        ok = defaults.synchronize() && ok;
        // The last setter call of each process stores true.
        if (n % 10 == 0)
            ok = switchSetters[id % 4](n + 10 >= count || (n / 10) % 2 == 1) && ok;
        if (n % 25 == 0)
            ok = Preferences::saveTemplatesTablePreferences(Reliability::tableForStep(id * 100000 + n)) && ok;
    }
    say(ok ? "ok" : "failed");
    return ok ? 0 : 1;
}

int read(const QString &stopFile)
{
    const QStringList files = {Platform::suiteDefaultsPath(Papernest::groupIdentifier),
                               Preferences::templatesTablePath(), Preferences::appSettingsPath()};
    qint64 reads = 0;
    qint64 failures = 0;
    QByteArray first;
    QList<bool> seen(files.size(), false);
    while (!QFileInfo::exists(stopFile)) {
        for (int i = 0; i < files.size(); ++i) {
            const bool exists = QFileInfo::exists(files.at(i));
            // Before its first write a file may not be there yet; afterwards it always is.
            if (!exists && !seen.at(i))
                continue;
            ++reads;
            const auto value = PropertyList::readFile(files.at(i));
            const bool good = value && (value->typeId() == QMetaType::QVariantMap || value->typeId() == QMetaType::QVariantList);
            if (exists)
                seen[i] = true;
            if (!good) {
                ++failures;
                if (first.isEmpty())
                    first = QFile::encodeName(files.at(i)) + (exists ? " unreadable" : " missing");
            }
        }
    }
    say("reads " + QByteArray::number(reads) + " failures " + QByteArray::number(failures)
        + (first.isEmpty() ? QByteArray() : " first " + first));
    return 0;
}

int tableSaves(qint64 first, qint64 count)
{
    for (qint64 step = first; step < first + count; ++step) {
        say("begin " + QByteArray::number(step));
        if (!Preferences::saveTemplatesTablePreferences(Reliability::tableForStep(step))) {
            say("failed " + QByteArray::number(step));
            return 1;
        }
        say("done " + QByteArray::number(step));
    }
    return 0;
}

int backups(qint64 first, qint64 count)
{
    if (!CloudManager::isCloudAvailable()) {
        say("no cloud");
        return 1;
    }
    const QString stage = QFileInfo(FileManager::appDirectory()).absolutePath() + QStringLiteral("/marker-stage");
    const QString marker = FileManager::appDirectory() + QLatin1Char('/') + Reliability::markerName;
    for (qint64 step = first; step < first + count; ++step) {
        say("begin " + QByteArray::number(step));
        QFile file(stage);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Reliability::markerForStep(step)) < 0)
            return 1;
        file.close();
        QString error;
        if (!FileCopy::copyItem(stage, marker, FileCopy::Mode::Replace, &error) || !CloudManager::backup()) {
            say("failed " + QByteArray::number(step) + ' ' + error.toUtf8());
            return 1;
        }
        say("done " + QByteArray::number(step));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("keys") && args.size() == 3)
        return keys(args.at(1).toInt(), args.at(2).toInt());
    if (command == QLatin1String("import") && args.size() == 2)
        return TemplateIntake::addTemplate(args.at(1)) == TemplateIntake::Result::Added ? 0 : 1;
    if (command == QLatin1String("read") && args.size() == 2)
        return read(args.at(1));
    if ((command == QLatin1String("tablesaves") || command == QLatin1String("backups")) && args.size() == 4) {
        logFd = ::open(QFile::encodeName(args.at(3)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0)
            return 1;
    }
    if (command == QLatin1String("tablesaves") && args.size() == 4)
        return tableSaves(args.at(1).toLongLong(), args.at(2).toLongLong());
    if (command == QLatin1String("backups") && args.size() == 4)
        return backups(args.at(1).toLongLong(), args.at(2).toLongLong());
    std::fputs("usage: pn-reliability-driver keys ID COUNT | read STOPFILE | tablesaves FIRST COUNT"
               " LOG | backups FIRST COUNT LOG\n", stderr);
    return 2;
}
