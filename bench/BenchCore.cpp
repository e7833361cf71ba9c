// The core's figures (file creation, free names, settings, backup and restore) and the
// process-level figures of the tray application (start-up, idle memory, popup build), each
// measured interleaved with its reference program in one run.
//   pn-bench-core BIN_DIR [REPETITIONS]

#include "Bench.h"
#include "BenchScale.h"

#include "CloudFolder.h"
#include "CloudManager.h"
#include "FileCreation.h"
#include "FileManager.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdint>

using namespace Bench;

namespace {

// Set by main() from the first argument, or the folder of this executable when none is given. The
// figures look up papernest-cli, pn-bench-app and the other programs here.
QString binDir;
// Timed rounds per figure; main() replaces it with the second argument. The memory figures take a
// third of it, and at least 3.
int reps = 9;
QString work; // scratch folder under the temporary HOME

// Empties and recreates a folder below `work`, so each round starts from the same state. main()
// must have set `work` first: with an empty `work` the path would start at the file system's root.
// Callers run it before they take their start time, so the deletion is not measured.
QString freshDir(const QString &name)
{
    const QString path = work + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Deterministic bytes: an xorshift generator, so every run backs up the same 30 MB.
struct Rng {
    // Must never be zero: shifts and xors of zero give zero again, and the generator would repeat
    // it for ever. The seeds used here are all nonzero.
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// True only if the file opened and every byte was accepted. An existing file of that name is
// replaced.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Adds a 100 MB template of random bytes through the CLI, then times two ways of copying it into
// an empty folder: a whole `papernest-cli new` process, and the core function called inside this
// process. Each is set against `cp` of the stored template.
void figureCreate()
{
    const QString big = work + QStringLiteral("/BIG.bin");
    {
        // The enclosing block closes the file, and so flushes it, before the CLI is started on it.
        QFile f(big);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        Rng rng{0x9e3779b97f4a7c15ULL};
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int mb = 0; mb < 100; ++mb) {
            auto *p = reinterpret_cast<uint64_t *>(chunk.data());
            // One chunk is 1 MiB, so 1,048,576 / 8 = 131,072 words. It is refilled for each of the
            // 100 writes, so no two megabytes of the file are a plain repeat.
            for (size_t i = 0; i < chunk.size() / sizeof(uint64_t); ++i)
                p[i] = rng.next();
            f.write(chunk);
        }
    }
    const QString cli = binDir + QStringLiteral("/papernest-cli");
    // The later steps need the stored template, so a nonzero exit here skips both lines of the
    // figure.
    if (wait(start({cli, QStringLiteral("add"), big})) != 0) {
        skip("create: cli new 100 MB", "papernest-cli add failed");
        skip("create: core copy 100 MB", "papernest-cli add failed");
        return;
    }
    // `cp` reads the stored template and not `big`, so both sides copy from the template folder.
    const QString templ = FileManager::templatePath(QStringLiteral("BIG.bin"));
    const QString dir = work + QStringLiteral("/dest");

    // Warm both once, untimed.
    freshDir(QStringLiteral("dest"));
    runTimed({cli, QStringLiteral("new"), QStringLiteral("BIG.bin"), dir});
    freshDir(QStringLiteral("dest"));
    runTimed({QStringLiteral("cp"), templ, dir + QLatin1Char('/')});

    std::vector<double> ours, ref, core, ref2;
    // Ours and the reference alternate within a round, so a slow spell of the machine or a change
    // in the disk cache falls on both and not on one series.
    for (int i = 0; i < reps; ++i) {
        freshDir(QStringLiteral("dest"));
        ours.push_back(runTimed({cli, QStringLiteral("new"), QStringLiteral("BIG.bin"), dir}));
        freshDir(QStringLiteral("dest"));
        ref.push_back(runTimed({QStringLiteral("cp"), templ, dir + QLatin1Char('/')}));
    }
    report("create: cli new 100 MB", median(ours), median(ref), 1.05);

    for (int i = 0; i < reps; ++i) {
        freshDir(QStringLiteral("dest"));
        const double t0 = nowMs();
        // An empty result means the copy failed; -1 is then recorded in place of a time. Here only
        // the copy itself is timed on our side, while `cp` still includes the start of its
        // process.
        const bool ok = !FileCreation::copyTemplateIntoFolder(QStringLiteral("BIG.bin"), dir).isEmpty();
        core.push_back(ok ? nowMs() - t0 : -1);
        freshDir(QStringLiteral("dest"));
        ref2.push_back(runTimed({QStringLiteral("cp"), templ, dir + QLatin1Char('/')}));
    }
    report("create: core copy 100 MB", median(core), median(ref2), 1.05);
    // Each of these holds 100 MB, so they go now and not with the rest of `work` at the end of the
    // run.
    QDir(dir).removeRecursively();
    QFile::remove(templ);
    QFile::remove(big);
}

// Times the search for a free name where the first 51 candidates are taken: S.X and S-1.X to
// S-50.X exist, so the answer has to be S-51.X.
void figureFreeName()
{
    const QString dir = freshDir(QStringLiteral("many"));
    auto touch = [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); };
    touch(dir + QStringLiteral("/S.X"));
    for (int k = 1; k <= 50; ++k)
        touch(dir + QStringLiteral("/S-%1.X").arg(k));
    // 51 files exist already, so 99,949 fillers bring the folder to exactly 100,000.
    for (int k = 0; k < 100000 - 51; ++k)
        touch(dir + QStringLiteral("/file-%1.txt").arg(k, 6, 10, QLatin1Char('0')));

    // Warm both once.
    const QString expected = dir + QStringLiteral("/S-51.X");
    // The answer is checked on the warm-up call, outside the timed loop, and a wrong one is
    // reported further down.
    const bool right = FileManager::freeFileName(QStringLiteral("S.X"), dir) == expected;
    // `-f` makes ls list the entries unsorted, so the reference is little more than one read of
    // the directory.
    runTimed({QStringLiteral("ls"), QStringLiteral("-f"), dir});

    std::vector<double> ours, ref;
    for (int i = 0; i < reps; ++i) {
        const double t0 = nowMs();
        // The result can be dropped: the file is not created, so the folder stays the same and
        // every round asks the same question.
        FileManager::freeFileName(QStringLiteral("S.X"), dir);
        ours.push_back(nowMs() - t0);
        ref.push_back(runTimed({QStringLiteral("ls"), QStringLiteral("-f"), dir}));
    }
    if (!right)
        skip("free name: answer", "freeFileName did not answer S-51.X");
    report("free name in 100,000 files", median(ours), median(ref), 3.0);
    QDir(dir).removeRecursively();
}

// Finds the settings file by a part of its name and returns its full path, or an empty string when
// there is none. figureSettings() makes one setter call first, so that there is a file to find.
QString appSettingsFile()
{
    const QDir folder(FileManager::appDirectory());
    for (const QString &name : folder.entryList(QDir::Files))
        if (name.contains(QLatin1String("application_prefs")))
            return folder.filePath(name);
    return {};
}

// Compares 1,000 calls of one setter with 1,000 plain atomic writes of a file with the same
// content.
void figureSettings()
{
    constexpr int calls = 1000;
    Preferences::setEnableHidePopup(true);
    const QString file = appSettingsFile();
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        skip("settings: 1,000 setter calls", "no AppSettings file after a setter call");
        return;
    }
    // The bytes of the real settings file, so the reference writes the same amount per call.
    const QByteArray content = f.readAll();
    const QString copy = work + QStringLiteral("/plain_prefs.plist");

    std::vector<double> ours, ref;
    for (int i = 0; i < reps; ++i) {
        double t0 = nowMs();
        // The value alternates true, false, and so on, ending on false at c = 999, so the next
        // round starts with a change again. A setter that skipped unchanged values would still
        // have work to do.
        for (int c = 0; c < calls; ++c)
            Preferences::setEnableHidePopup(c % 2 == 0);
        ours.push_back(nowMs() - t0);
        t0 = nowMs();
        for (int c = 0; c < calls; ++c) {
            // QSaveFile writes to a temporary file and renames it over the target in commit(), so
            // each pass costs a complete file replacement.
            QSaveFile save(copy);
            save.open(QIODevice::WriteOnly);
            save.write(content);
            save.commit();
        }
        ref.push_back(nowMs() - t0);
    }
    report("settings: 1,000 setter calls", median(ours), median(ref), 2.0);
    QFile::remove(copy);
}

// Fills the application directory with 200 files, times the backup against `zip` of the same
// files, then times unpacking that archive against `unzip`. The second half needs the archive left
// by the first.
void figureBackup()
{
    const QString folder = FileManager::appDirectory();
    // 200 templates, 30 MB: half prose-like text (compresses well), half random bytes.
    Rng rng{42};
    static const char *const words[] = {"invoice", "letter", "report", "total", "the", "of", "and", "date",
                                        "client", "address", "amount", "page", "section", "note", "draft"};
    QStringList files;
    for (int i = 0; i < 200; ++i) {
        // 31,457,280 / 200 gives 157,286 bytes per file, the fraction dropped.
        const int size = 30 * 1024 * 1024 / 200;
        QByteArray bytes;
        // The loop below may overshoot: the longest word has 7 letters, plus one separator, so at
        // most 7 bytes too many. The 16 spare bytes avoid a reallocation for that.
        bytes.reserve(size + 16);
        QString name;
        if (i % 2 == 0) {
            name = QStringLiteral("bench-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            while (bytes.size() < size) {
                bytes.append(words[rng.next() % 15]);
                bytes.append(rng.next() % 12 == 0 ? '\n' : ' ');
            }
            bytes.truncate(size);
        } else {
            name = QStringLiteral("bench-%1.bin").arg(i, 3, 10, QLatin1Char('0'));
            bytes.resize(size);
            auto *p = reinterpret_cast<uint64_t *>(bytes.data());
            for (int k = 0; k < size / 8; ++k)
                p[k] = rng.next();
        }
        writeBytes(folder + QLatin1Char('/') + name, bytes);
    }
    // The reference zips exactly what the backup takes.
    CloudManager::removeFile(CloudManager::localArchivePath());
    // Listed after the old local archive is removed, so that it cannot end up in the reference's
    // input. The list takes in whatever other files the directory holds, not just the 200 made
    // above.
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (!name.contains(QLatin1String("application_prefs")) && !name.startsWith(QLatin1Char('.')))
            files.append(folder + QLatin1Char('/') + name);

    const QString refZip = work + QStringLiteral("/ref.zip");
    // -6 is the compression level, -j stores bare file names without folders, and -q keeps the
    // output quiet.
    QStringList zipArgs{QStringLiteral("zip"), QStringLiteral("-6"), QStringLiteral("-j"), QStringLiteral("-q"), refZip};
    zipArgs += files;

    CloudManager::createBackupArchive();
    // `zip` updates an archive that already exists, so the old one is deleted before each run to
    // make it build the whole archive again.
    QFile::remove(refZip);
    runTimed(zipArgs);

    std::vector<double> ours, ref;
    for (int i = 0; i < reps; ++i) {
        double t0 = nowMs();
        const bool ok = !CloudManager::createBackupArchive().isEmpty();
        ours.push_back(ok ? nowMs() - t0 : -1);
        QFile::remove(refZip);
        ref.push_back(runTimed(zipArgs));
    }
    report("backup: 200 templates, 30 MB", median(ours), median(ref), 1.0);

    const QString archive = work + QStringLiteral("/backup.zip");
    // QFile::copy() does not overwrite, so a leftover target has to go first. The copy in `work`
    // lets the local archive be removed before the restore is timed.
    QFile::remove(archive);
    QFile::copy(CloudManager::localArchivePath(), archive);
    CloudManager::removeFile(CloudManager::localArchivePath());
    const QString dest = work + QStringLiteral("/restore");
    // Both lambdas unpack into the same emptied folder, and the emptying is outside the timed
    // part. freshDir("restore") makes the very path held in `dest`.
    auto unzipRef = [&] {
        freshDir(QStringLiteral("restore"));
        return runTimed({QStringLiteral("unzip"), QStringLiteral("-o"), QStringLiteral("-q"), archive,
                         QStringLiteral("-d"), dest});
    };
    auto unzipOurs = [&] {
        freshDir(QStringLiteral("restore"));
        const double t0 = nowMs();
        const bool ok = CloudManager::runUnzip(archive, dest);
        return ok ? nowMs() - t0 : -1.0;
    };
    unzipOurs();
    unzipRef();
    // The vectors are reused; the backup times have already been reported from them.
    ours.clear();
    ref.clear();
    for (int i = 0; i < reps; ++i) {
        ours.push_back(unzipOurs());
        ref.push_back(unzipRef());
    }
    report("restore: runUnzip 30 MB", median(ours), median(ref), 1.1);
    QDir(dest).removeRecursively();
    QFile::remove(archive);
    QFile::remove(refZip);
    // `files` also names files that were in the directory before, so the prefix check limits the
    // deletion to those made here.
    for (const QString &path : files)
        if (QFileInfo(path).fileName().startsWith(QLatin1String("bench-")))
            QFile::remove(path);
}

// A restore of n small templates and their table over the same n templates (the usual case: the
// backup of this machine, a little older), against `unzip -o` of the same archive over the
// same files.
void figureRestore()
{
    // The backup needs a cloud folder; this one lies in `work` and is forgotten again at the end.
    const QString cloud = freshDir(QStringLiteral("cloud"));
    if (!CloudFolder::setChosenFolder(cloud) || !CloudManager::isCloudAvailable()) {
        skip("restore: 1,000 templates", "no cloud folder");
        return;
    }
    const QString folder = FileManager::appDirectory();
    const QString table = Preferences::templatesTablePath();
    // The user table is overwritten below, so its bytes are kept here. Empty means there was
    // nothing to keep, and the end of the function then removes the table instead of writing it
    // back.
    const QByteArray savedTable = QFileInfo::exists(table) ? [&] {
        QFile f(table);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray();
    Rng rng{7};
    QStringList made;
    for (const int n : {1000, 10000}) {
        QVariantList rows;
        // `made` outlives the round: the first makes files 00000 to 00999, the second adds the
        // 9,000 up to 09999.
        while (made.size() < n) {
            const QString name = QStringLiteral("restore-%1.txt").arg(made.size(), 5, 10, QLatin1Char('0'));
            // Sizes run from 1,024 to 4,095 bytes, since the remainder is at most 3,071.
            QByteArray bytes(qsizetype(1024 + rng.next() % 3072), Qt::Uninitialized);
            for (char &c : bytes)
                c = char('a' + rng.next() % 26);
            writeBytes(folder + QLatin1Char('/') + name, bytes);
            made.append(name);
        }
        for (const QString &name : std::as_const(made))
            rows.append(Preferences::makeTemplateEntry(name));
        // The table must list the files before backup() runs, so that the archive holds both in
        // step.
        Preferences::writeTemplatesTable(rows);
        if (!CloudManager::backup()) {
            skip(n == 1000 ? "restore: 1,000 templates" : "restore: 10,000 templates", "backup failed");
            // Moves on to the next size and does not return, so the clean-up after the loop still
            // runs.
            continue;
        }
        const QString archive = CloudManager::cloudArchivePath(CloudManager::cloudContainer());
        const QString refDir = freshDir(QStringLiteral("unzip-ref"));
        const QStringList unzip{QStringLiteral("unzip"), QStringLiteral("-o"), QStringLiteral("-q"), archive,
                                QStringLiteral("-d"), refDir};
        auto ours = [] {
            const double t0 = nowMs();
            const bool ok = CloudManager::restore();
            return ok ? nowMs() - t0 : -1.0;
        };
        // Warm both once (this also fills the reference folder: both replace existing files).
        ours();
        runTimed(unzip);
        std::vector<double> timesOurs, timesRef;
        for (int i = 0; i < reps; ++i) {
            timesOurs.push_back(ours());
            timesRef.push_back(runTimed(unzip));
        }
        report(n == 1000 ? "restore: 1,000 templates" : "restore: 10,000 templates", median(timesOurs),
               median(timesRef), 1.1);
        QDir(refDir).removeRecursively();
    }
    for (const QString &name : std::as_const(made))
        QFile::remove(folder + QLatin1Char('/') + name);
    if (savedTable.isEmpty())
        QFile::remove(table);
    else
        writeBytes(table, savedTable);
    QDir(cloud).removeRecursively();
    CloudFolder::forgetChosenFolder();
}

// Times whole processes, from launch to exit; the modes used here exit once their window is
// exposed. The three programs take turns in each round, and the text window serves both as a
// subject and as a reference.
void figureStart()
{
    const QString app = binDir + QStringLiteral("/pn-bench-app");
    if (!QFileInfo::exists(app)) {
        skip("start: tray app to popup ready", "pn-bench-app not built");
        return;
    }
    runTimed({app, QStringLiteral("start")});
    runTimed({app, QStringLiteral("empty")});
    runTimed({app, QStringLiteral("text")});
    std::vector<double> ours, ref, text;
    for (int i = 0; i < reps; ++i) {
        ours.push_back(runTimed({app, QStringLiteral("start")}));
        ref.push_back(runTimed({app, QStringLiteral("empty")}));
        text.push_back(runTimed({app, QStringLiteral("text")}));
    }
    report("start: tray app to popup ready", median(ours), median(ref), 1.3);
    // What drawing text alone costs a Qt program (the font database, glyphs): the empty
    // reference draws none, the popup must.
    inform("start: text window vs empty", median(text), median(ref));
    inform("start: tray app vs text window", median(ours), median(text));
}

// VmRSS in KiB of a process started now and left idle for two seconds.
double idleRss(const QStringList &argv)
{
    const pid_t pid = start(argv);
    // No process was started, so there is nothing to measure or to stop.
    if (pid < 0)
        return -1;
    QThread::msleep(2000);
    double kib = -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                kib = line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    // The status is read before the signal, while the process still has its memory. wait() then
    // collects the child before the next sample starts.
    kill(pid, SIGTERM);
    wait(pid);
    return kib;
}

void figureIdle()
{
    const QString app = binDir + QStringLiteral("/pn-bench-app");
    // Every sample takes at least two seconds, so fewer are taken: 9 repetitions give 3, and 30
    // give 10.
    const int n = std::max(3, reps / 3);
    auto measure = [&](const char *name, const QString &program, const QStringList &args) {
        if (!QFileInfo::exists(program)) {
            // The temporary behind qPrintable() lives until the end of this call, so the pointer
            // must not be kept in a variable.
            skip(name, qPrintable(QFileInfo(program).fileName() + QStringLiteral(" not built")));
            return;
        }
        std::vector<double> ours, ref;
        for (int i = 0; i < n; ++i) {
            ours.push_back(idleRss(QStringList{program} + args) / 1024.0);
            ref.push_back(idleRss({app, QStringLiteral("idle")}) / 1024.0);
        }
        report(name, median(ours), median(ref), 1.3, "MiB");
    };
    measure("idle RSS: papernest", binDir + QStringLiteral("/papernest"), {});
    measure("idle RSS: papernest-extension", binDir + QStringLiteral("/papernest-extension"), {});
    measure("idle RSS: papernest-today", binDir + QStringLiteral("/papernest-today"), {});
}

// Compares the popup with 1,000 rows to the popup with 10. The child measures itself and prints
// the milliseconds, so its start-up is not part of the figure.
void figurePopup()
{
    const QString app = binDir + QStringLiteral("/pn-bench-app");
    if (!QFileInfo::exists(app)) {
        skip("popup: build+paint 1,000 vs 10", "pn-bench-app not built");
        return;
    }
    auto once = [&](int rows) {
        bool ok = false;
        const double ms = runCapture({app, QStringLiteral("popup"), QString::number(rows)}).trimmed().toDouble(&ok);
        // Output that is not a number, such as nothing at all from a child that failed, counts as
        // -1.
        return ok ? ms : -1.0;
    };
    once(1000);
    once(10);
    std::vector<double> ours, ref;
    for (int i = 0; i < reps; ++i) {
        ours.push_back(once(1000));
        ref.push_back(once(10));
    }
    // A hundred times the rows is set against a limit of twice the time, which a cost proportional
    // to the rows would far exceed.
    report("popup: build+paint 1,000 vs 10", median(ours), median(ref), 2.0);
}

// The tray application with 10,000 templates against itself with 10: start to popup ready,
// memory once idle, and the popup's build and paint.
void figureScale()
{
    const QString app = binDir + QStringLiteral("/pn-bench-app");
    if (!QFileInfo::exists(app)) {
        skip("scale: start 10,000 vs 10", "pn-bench-app not built");
        return;
    }
    const QString many = QStringLiteral("10000");
    const QString few = QStringLiteral("10");
    runTimed({app, QStringLiteral("start"), many}); // lays the homes out, untimed
    runTimed({app, QStringLiteral("start"), few});
    std::vector<double> ours, ref;
    for (int i = 0; i < reps; ++i) {
        ours.push_back(runTimed({app, QStringLiteral("start"), many}));
        ref.push_back(runTimed({app, QStringLiteral("start"), few}));
    }
    report("scale: start 10,000 vs 10", median(ours), median(ref), 1.5);

    std::vector<double> ourRss, refRss;
    // These runs reuse the homes laid out by the start runs above, as `start N` and `idle N` share
    // one home per size.
    for (int i = 0; i < std::max(3, reps / 3); ++i) {
        ourRss.push_back(idleRss({app, QStringLiteral("idle"), many}) / 1024.0);
        refRss.push_back(idleRss({app, QStringLiteral("idle"), few}) / 1024.0);
    }
    report("scale: idle RSS 10,000 vs 10", median(ourRss), median(refRss), 1.3, "MiB");

    // Unlike `start N` and `idle N`, the popup mode has no home per size: it writes its row files
    // and its table into the application directory of the current environment.
    auto popup = [&](int rows) {
        bool ok = false;
        const double ms = runCapture({app, QStringLiteral("popup"), QString::number(rows)}).trimmed().toDouble(&ok);
        return ok ? ms : -1.0;
    };
    // The first run also creates the row files that do not exist yet; the timed runs then find
    // them in place.
    popup(10000);
    popup(10);
    std::vector<double> ourPaint, refPaint;
    for (int i = 0; i < reps; ++i) {
        ourPaint.push_back(popup(10000));
        refPaint.push_back(popup(10));
    }
    report("scale: popup build+paint 10,000 vs 10", median(ourPaint), median(refPaint), 2.0);
}

// The reference service of the extension figure: one method that answers its argument.
class PingService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.BenchPing")
public Q_SLOTS:
    // Does no work of its own, so the time of a call is that of the round trip over the bus.
    QString Ping(const QString &text) { return text; }
};

const QString pingService = QStringLiteral("com.tamberlin.papernest.benchping");
const QString extensionService = QStringLiteral("com.tamberlin.papernest.extension");

// Runs in a child process that figureExtension() starts from this same executable, and serves
// until it is stopped by a signal.
int servePing()
{
    static PingService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a caller that sees the name on the bus can
    // already reach /ping.
    if (!bus.registerObject(QStringLiteral("/ping"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(pingService))
        return 1;
    return QCoreApplication::exec();
}

bool waitForName(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Up to 500 polls with 10 ms between them, so about 5 seconds. Without a bus interface the
    // loop does not run and the answer is false.
    for (int i = 0; i < 500 && bus; ++i) {
        if (bus->isServiceRegistered(name).value())
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Takes the values by copy, so sorting leaves the caller's series in its order. With 2,000 values
// p = 0.99 picks index 1980, which leaves 19 values above it, and p = 0.50 picks index 1000.
double percentile(std::vector<double> values, double p)
{
    // Without this check size() - 1 would wrap round to a huge index.
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // The minimum keeps p = 1.0 on the last value instead of one past it.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Starts the extension and the echo service as children, waits for both names on the session bus,
// then alternates menu calls with echo calls. What the menu costs beyond a bare bus call shows in
// the ratio.
void figureExtension()
{
    const char *p99Name = "extension: menu p99, 2,000 calls";
    const QString extension = binDir + QStringLiteral("/papernest-extension");
    if (!QFileInfo::exists(extension)) {
        skip(p99Name, "papernest-extension not built");
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        skip(p99Name, "no session bus");
        return;
    }
    const pid_t service = start({extension, QStringLiteral("--idle-timeout"), QStringLiteral("600")});
    const pid_t ping = start({QCoreApplication::applicationFilePath(), QStringLiteral("serve-ping")});
    if (!waitForName(extensionService) || !waitForName(pingService)) {
        skip(p99Name, "a service did not come up");
    } else {
        // A right click on one file in a served folder: the usual question.
        const QString file = work + QStringLiteral("/menu.txt");
        QFile(file).open(QIODevice::WriteOnly);
        QDBusMessage menu = QDBusMessage::createMethodCall(extensionService, QStringLiteral("/com/tamberlin/papernest/extension"),
                                                           QStringLiteral("com.tamberlin.papernest.Extension"),
                                                           QStringLiteral("MenuForMenuKind"));
        // `0u` travels as a D-Bus uint32, where a plain 0 would be an int32. The folder and the
        // one selected file go as encoded file URLs.
        menu << 0u << QUrl::fromLocalFile(work).toString(QUrl::FullyEncoded)
             << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)};
        QDBusMessage echo = QDBusMessage::createMethodCall(pingService, QStringLiteral("/ping"),
                                                           QStringLiteral("com.tamberlin.papernest.BenchPing"),
                                                           QStringLiteral("Ping"));
        echo << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        auto timed = [&bus](const QDBusMessage &message) {
            const double t0 = nowMs();
            const QDBusMessage reply = bus.call(message, QDBus::Block, 5000);
            const double t = nowMs() - t0;
            // An error or a timeout counts as 1e9 ms and so sorts to the top. Of 2,000 calls, 20
            // failures are enough to reach index 1980 and become the p99.
            return reply.type() == QDBusMessage::ReplyMessage ? t : 1e9;
        };
        // 50 untimed pairs first, so that the first-call costs of both services stay out of the
        // percentiles.
        for (int i = 0; i < 50; ++i) {
            timed(menu);
            timed(echo);
        }
        std::vector<double> ours, ref;
        for (int i = 0; i < 2000; ++i) {
            ours.push_back(timed(menu));
            ref.push_back(timed(echo));
        }
        inform("extension: menu p50, 2,000 calls", percentile(ours, 0.50), percentile(ref, 0.50));
        report(p99Name, percentile(ours, 0.99), percentile(ref, 0.99), 2.0);
        // The absolute budget: the line's reference is the 5 ms a menu may take at most.
        report("extension: menu p99 within 5 ms", percentile(ours, 0.99), 5.0, 1.0);
    }
    kill(service, SIGTERM);
    kill(ping, SIGTERM);
    wait(service);
    wait(ping);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before anything else, so the child that serves the echo neither reads its argument
    // as a folder nor touches `work`, which the parent is using.
    if (QCoreApplication::arguments().value(1) == QLatin1String("serve-ping"))
        return servePing();
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    const QStringList args = QCoreApplication::arguments();
    binDir = args.value(1, QCoreApplication::applicationDirPath());
    reps = args.value(2, QStringLiteral("9")).toInt();
    // Arguments from the third on pick figures by name, so the folder and the repetitions must be
    // given to use them: `BIN_DIR 9 create idle` runs two figures.
    const QStringList only = args.mid(3);
    work = QDir::homePath() + QStringLiteral("/bench-work");
    QDir().mkpath(work);

    // The table fixes the order of the run, whatever the order of the names given. The lambda for
    // the last entry captures nothing, which lets it convert to a plain function pointer; it reads
    // the globals set above.
    const QList<std::pair<QString, void (*)()>> figures{
        {QStringLiteral("create"), figureCreate}, {QStringLiteral("freename"), figureFreeName},
        {QStringLiteral("settings"), figureSettings}, {QStringLiteral("backup"), figureBackup},
        {QStringLiteral("restore"), figureRestore},
        {QStringLiteral("start"), figureStart}, {QStringLiteral("idle"), figureIdle},
        {QStringLiteral("popup"), figurePopup}, {QStringLiteral("extension"), figureExtension},
        {QStringLiteral("scale"), figureScale},
        {QStringLiteral("table"), [] { figureLargeTable(binDir, reps, work); }},
    };
    for (const auto &[name, run] : figures)
        if (only.isEmpty() || only.contains(name))
            run();
    QDir(work).removeRecursively();
    return 0;
}

#include "BenchCore.moc"
