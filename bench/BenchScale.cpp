// The figures of a large table: adding many files at once, one more template to 10,000, a
// setter, `new` and a small `new` against `cp`. Two users side by side in the same run: one with
// 10,000 templates of their own, one with 10 (each its own XDG folders under the bench's HOME).

#include "BenchScale.h"

#include "Bench.h"

#include "Constants.h"
#include "Preferences.h"

#include "Platform.h"
#include "defaults/PlistFileDefaults.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Bench;

namespace {

struct User {
    QString root;
    QStringList env() const
    {
        return {QStringLiteral("/usr/bin/env"), QStringLiteral("XDG_DATA_HOME=") + root + QStringLiteral("/data"),
                QStringLiteral("XDG_CONFIG_HOME=") + root + QStringLiteral("/config")};
    }
    QString settingsFile() const
    {
        return root + QStringLiteral("/config/Q7V4T1M8XW.com.tamberlin.papernest/Q7V4T1M8XW.com.tamberlin.papernest.plist");
    }
};

// `count` small files named T<i>.txt in a fresh folder.
QStringList makeFiles(const QString &folder, int count, const QString &prefix)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/%1%2.txt").arg(prefix).arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("a small template\n");
        paths.append(path);
    }
    return paths;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void figureLargeTable(const QString &binDir, int reps, const QString &work)
{
    const QString cli = binDir + QStringLiteral("/papernest-cli");
    const User large{work + QStringLiteral("/user-10000")};
    const User small{work + QStringLiteral("/user-10")};
    for (const User *user : {&large, &small})
        QDir(user->root).removeRecursively();

    // 1,000 files in one `add`, against one `cp` of them into a folder and one write of the table.
    {
        const QStringList files = makeFiles(work + QStringLiteral("/thousand"), 1000, QStringLiteral("Add"));
        const User adder{work + QStringLiteral("/user-adder")};
        std::vector<double> ours, ref;
        for (int i = 0; i <= reps; ++i) {
            QDir(adder.root).removeRecursively();
            wait(start(adder.env() << cli << QStringLiteral("list")));
            const double t = runTimed(adder.env() << cli << QStringLiteral("add") << files);
            const QString table = adder.root + QStringLiteral("/data/Q7V4T1M8XW.com.tamberlin.papernest/Papernest/templates_prefs.plist");
            const QByteArray tableBytes = readAll(table);
            const QString into = work + QStringLiteral("/cp-into");
            QDir(into).removeRecursively();
            QDir().mkpath(into);
            const double t0 = nowMs();
            const bool copied = wait(start(QStringList{QStringLiteral("cp")} << files << into)) == 0;
            QSaveFile save(into + QStringLiteral("/table.plist"));
            save.open(QIODevice::WriteOnly);
            save.write(tableBytes);
            save.commit();
            const double r = nowMs() - t0;
            if (i == 0)
                continue; // warm-up
            if (t < 0 || !copied || tableBytes.isEmpty()) {
                skip("add: 1,000 files in one call", "papernest-cli add or cp failed");
                return;
            }
            ours.push_back(t);
            ref.push_back(r);
        }
        report("add: 1,000 files in one call", median(ours), median(ref), 3.0);
        QDir(adder.root).removeRecursively();
    }

    // The two users: 10,000 and 10 templates of their own.
    {
        const QStringList many = makeFiles(work + QStringLiteral("/many"), 10000, QStringLiteral("T"));
        if (wait(start(large.env() << cli << QStringLiteral("add") << many)) != 0
            || wait(start(small.env() << cli << QStringLiteral("add") << many.mid(0, 10))) != 0) {
            skip("add: the 10,001st vs the 11th", "papernest-cli add failed");
            return;
        }
    }

    // One more template, alone.
    {
        const QStringList extra = makeFiles(work + QStringLiteral("/extra"), 1, QStringLiteral("Extra"));
        std::vector<double> ours, ref;
        for (int i = 0; i <= reps; ++i) {
            const double t = runTimed(large.env() << cli << QStringLiteral("add") << extra);
            const double r = runTimed(small.env() << cli << QStringLiteral("add") << extra);
            wait(start(large.env() << cli << QStringLiteral("remove") << QStringLiteral("Extra0.txt")));
            wait(start(small.env() << cli << QStringLiteral("remove") << QStringLiteral("Extra0.txt")));
            if (i > 0) {
                ours.push_back(t);
                ref.push_back(r);
            }
        }
        report("add: the 10,001st vs the 11th", median(ours), median(ref), 2.0);
    }

    // `new` resolves one name: the size of the table should not matter.
    {
        std::vector<double> ours, ref;
        const QString into = work + QStringLiteral("/new-into");
        for (int i = 0; i <= reps; ++i) {
            QDir(into).removeRecursively();
            QDir().mkpath(into);
            const double t = runTimed(large.env() << cli << QStringLiteral("new") << QStringLiteral("T5.txt") << into);
            QDir(into).removeRecursively();
            QDir().mkpath(into);
            const double r = runTimed(small.env() << cli << QStringLiteral("new") << QStringLiteral("T5.txt") << into);
            if (i > 0) {
                ours.push_back(t);
                ref.push_back(r);
            }
        }
        report("new: 10,000 templates vs 10", median(ours), median(ref), 1.2);

        // A 1 KB template: the command's own cost, against `cp`.
        ours.clear();
        ref.clear();
        const QString source = large.root + QStringLiteral("/data/Q7V4T1M8XW.com.tamberlin.papernest/Papernest/T5.txt");
        for (int i = 0; i <= reps; ++i) {
            QDir(into).removeRecursively();
            QDir().mkpath(into);
            const double t = runTimed(small.env() << cli << QStringLiteral("new") << QStringLiteral("T5.txt") << into);
            QDir(into).removeRecursively();
            QDir().mkpath(into);
            const double r = runTimed({QStringLiteral("cp"), source, into + QLatin1Char('/')});
            if (i > 0) {
                ours.push_back(t);
                ref.push_back(r);
            }
        }
        report("create: cli new 1 KB vs cp", median(ours), median(ref), 2.0);
    }

    // A setter with 10,000 templates (the table's mirror lives in the same settings file), in this
    // process, against a QSaveFile of the same file's bytes: the setter must not serialise the
    // table again. For context, the QSaveFile of the settings file of the user with 10.
    {
        constexpr int calls = 50;
        const QByteArray largeSettings = readAll(large.settingsFile());
        const QByteArray smallSettings = readAll(small.settingsFile());
        const QString copy = work + QStringLiteral("/plain.plist");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (large.root + QStringLiteral("/data")).toLocal8Bit());
        Platform::setSuiteDefaults(Papernest::groupIdentifier, std::make_unique<PlistFileDefaults>(large.settingsFile()));
        const auto saveAll = [&](const QByteArray &bytes) {
            const double t0 = nowMs();
            for (int c = 0; c < calls; ++c) {
                QSaveFile save(copy);
                save.open(QIODevice::WriteOnly);
                save.write(bytes);
                save.commit();
            }
            return (nowMs() - t0) / calls;
        };
        std::vector<double> ours, ref, small10;
        for (int i = 0; i <= reps; ++i) {
            const double t0 = nowMs();
            for (int c = 0; c < calls; ++c)
                Preferences::setEnableHidePopup(c % 2 == 0);
            const double t = (nowMs() - t0) / calls;
            const double r = saveAll(largeSettings);
            const double s10 = saveAll(smallSettings);
            if (i > 0) {
                ours.push_back(t);
                ref.push_back(r);
                small10.push_back(s10);
            }
        }
        Platform::setSuiteDefaults(Papernest::groupIdentifier, nullptr);
        qputenv("XDG_DATA_HOME", dataHome);
        report("settings: a setter at 10,000", median(ours), median(ref), 2.0);
        inform("settings: that vs the file at 10", median(ours), median(small10));
    }
}
