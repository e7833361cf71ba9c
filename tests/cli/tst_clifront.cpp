// papernest-cli's front (bin/) against the full program (libexec/): for each case both run in a
// sandbox of their own set up alike, and must answer the same output, messages and exit status
// and leave the same files. Whether the front did the work or handed it over does not show;
// frontDoesThePlainCaseItself checks that it does the plain one without the full program.

#include "ByteSearch.h"
#include "FreeName.h"
#include "PosixPaths.h"
#include "TableBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <vector>

namespace {

// Outcome of one program run. The code stays -1 when the process could not start, ran out of time
// or crashed, which no normal exit status on Unix can be. Both texts have the sandbox's own path
// replaced by a placeholder, so that runs in two different sandboxes can be compared byte for
// byte.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Folder below the data home that holds the library. It has to be the one the full program
// creates, since prepare() opens the seeded table there and fails if it is missing.
const QByteArray groupFolder = "Q7V4T1M8XW.com.tamberlin.papernest";

// A temporary folder tree with its own home, data, config and work folders, so that a program run
// in it finds no library of the real account. The methods are const although the programs they
// start change the disk: the object itself holds no more than the folder.
class Sandbox
{
public:
    Sandbox()
    {
        // mkpath makes the parents too, so "work/dest" also yields "work", the default working
        // folder, from which "dest" is a valid relative argument.
        for (const char *folder : { "home", "data", "config", "work/dest" })
            QDir().mkpath(path(QLatin1String(folder)));
    }
    QString root() const { return m_dir.path(); }
    // Takes a path relative to the root. QTemporaryDir refuses an absolute one and gives back an
    // empty string.
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // Follows from the XDG_DATA_HOME that run() sets. A case that changes or removes that variable
    // makes the programs look elsewhere, while prepare() still puts its rows and files here.
    QString library() const
    {
        return path(QStringLiteral("data/") + QLatin1String(groupFolder) + QStringLiteral("/Papernest"));
    }

    // Runs a program to its end and collects what it wrote. An entry of `environment` is
    // "NAME=value" to set a variable or a bare "NAME" to remove it; `workingFolder` is relative to
    // the root. "{root}" is replaced in arguments and in values, not in the program's path.
    Run run(const QString &program, const QStringList &arguments, const QStringList &environment = {},
        const QString &workingFolder = QStringLiteral("work")) const
    {
        // Starting from the real environment keeps what the case does not name, such as PATH or
        // the locale, the same for both programs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        // Comes after the three defaults so that a case can override or remove them as well.
        for (const QString &setting : environment) {
            // The first equals sign alone separates name and value:
            // "QT_LOGGING_RULES=papernest.debug=true" splits at 16 and keeps
            // "papernest.debug=true" whole. "NAME=" sets an empty value, which is not the same as
            // removing the variable.
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            if (equals < 0)
                env.remove(setting);
            else
                env.insert(setting.left(equals), expanded(setting.mid(equals + 1)));
        }
        // The test rows are written before any sandbox exists, so they can name its folder only
        // through the placeholder, which is resolved here.
        QStringList args;
        for (const QString &argument : arguments)
            args.append(expanded(argument));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(path(workingFolder));
        process.start(program, args);
        Run run;
        // False both after 30 seconds and when the program could not be started. The result then
        // keeps its defaults: code -1 and no output.
        if (!process.waitForFinished(30000)) {
            process.kill();
            // Waits for the killed process to be gone before the QProcess is destroyed at the
            // return.
            process.waitForFinished();
            return run;
        }
        // After a crash exitCode() has no meaning, so the crash is turned into -1 and cannot pass
        // for an exit with 0.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // The output is bytes, so the root is encoded as a file name before it is looked for. Each
        // sandbox has a random name, and without this every printed path would differ between the
        // two runs.
        run.out = process.readAllStandardOutput().replace(QFile::encodeName(root()), "<root>");
        run.err = process.readAllStandardError().replace(QFile::encodeName(root()), "<root>");
        return run;
    }

    // Every file and folder below the root: name, type, permissions and contents (the root's
    // own path written as "<root>").
    QStringList snapshot() const
    {
        // One line for each entry, so that comparing two lists also shows which file differs.
        // Owners and times are left out, as they may differ between two equal runs.
        QStringList lines;
        // Hidden takes in dot files, such as a temporary file left behind, and System takes in
        // broken links and special files, which the listing would otherwise pass over in silence.
        QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // lstat describes a link itself and not its target, so a dangling link is still listed
            // and a link is not taken for the file it points to.
            struct stat st;
            if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
                continue;
            // The whole mode in octal, type bits included: a regular file with permissions 644
            // gives "100644", a folder with 755 gives "40755". A difference in type alone
            // therefore shows too.
            QString line = QDir(root()).relativeFilePath(file) + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
            // Contents are percent-encoded, so newlines and bytes that are not UTF-8 stay distinct
            // and the entry remains one line. The root is replaced before that, while its slashes
            // can still be matched.
            if (S_ISREG(st.st_mode)) {
                QFile f(file);
                f.open(QIODevice::ReadOnly);
                line += QLatin1Char(' ')
                    + QString::fromUtf8(f.readAll().replace(QFile::encodeName(root()), "<root>").toPercentEncoding());
            } else if (S_ISLNK(st.st_mode)) {
                line += QStringLiteral(" -> ") + QFileInfo(file).symLinkTarget();
            }
            lines.append(line);
        }
        // The iterator promises no order, and two equal trees may be walked differently; sorting
        // makes the lists comparable.
        lines.sort();
        return lines;
    }

    // Works on a copy and replaces each occurrence; text without the placeholder comes back as it
    // was.
    QString expanded(QString text) const { return text.replace(QStringLiteral("{root}"), root()); }

private:
    // Created with the sandbox and removed with all its contents when the sandbox goes out of
    // scope, also when a failed check returns early.
    QTemporaryDir m_dir;
};

// Creates missing parent folders and replaces a file already there. A failed open is recorded as a
// test failure and returns from here before anything is written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The ampersand has to go first: done later, it would escape again the ampersands that the other
// two replacements put in.
QByteArray escaped(const QString &text)
{
    return text.toUtf8().replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// Sets a sandbox up: the table seeded by the full program (unless `fresh`), then a row and a file
// for each of `templates` ("name", or "off:", "nofile:", "dir:", "expand:", "bool:", "real:",
// "category:", "ref:", "last:" before it, or several as "expand+last:"; "last" puts the row after
// the table's others), and the files `existing` (paths below the root; "dir:" for a folder).
void prepare(const Sandbox &sandbox, bool fresh, const QStringList &templates, const QStringList &existing)
{
    // With `fresh` neither the table nor the library is made here and `templates` is not looked
    // at, which leaves the account as before its first use. The `existing` files are made in both
    // cases.
    if (!fresh) {
        // Listing makes the full program create its library and table. The front is not used for
        // this, so that the setup does not rest on the program under test.
        QCOMPARE(sandbox.run(QStringLiteral(PN_CLI_FULL), { QStringLiteral("list") }).code, 0);
        QByteArray rows;
        QByteArray lastRows;
        // A copy, because the kinds are cut off its front below.
        for (QString entry : templates) {
            // The part before the first colon is split at the plus signs: "expand+last:Dated.txt"
            // gives the kinds "expand" and "last" and the name "Dated.txt". An entry without a
            // colon is all name.
            const QStringList kinds = entry.contains(QLatin1Char(':'))
                ? entry.section(QLatin1Char(':'), 0, 0).split(QLatin1Char('+'))
                : QStringList();
            // Keeps everything after the first colon, so a name with a colon of its own can be
            // used as long as a kind stands before it.
            if (!kinds.isEmpty())
                entry = entry.section(QLatin1Char(':'), 1);
            const auto kind = [&kinds](const char *name) { return kinds.contains(QLatin1String(name)); };
            // Two buffers because the rows go in at two places: `rows` ahead of the seeded ones,
            // `lastRows` behind them.
            QByteArray &into = kind("last") ? lastRows : rows;
            const QString file = sandbox.library() + QLatin1Char('/') + entry;
            // The first match decides, so "dir", "expand" and "nofile" exclude one another. A
            // folder gets one file whose name holds a variable, which shows whether names inside a
            // folder template are treated alike. With "nofile" the row is written but has nothing
            // on disk behind it.
            if (kind("dir"))
                writeFile(file + QStringLiteral("/inside $YYYY.txt"), "in a folder\n");
            else if (kind("expand"))
                writeFile(file, "made in $YYYY\n");
            else if (!kind("nofile"))
                writeFile(file, "the template " + entry.toUtf8() + "\n");
            // The flags as the writers store them (the integer 1), or as booleans, or as reals.
            const QByteArray on = kind("bool") ? "<true/>" : kind("real") ? "<real>1</real>" : "<integer>1</integer>";
            // "off" turns off enableColumn alone and leaves active on; its value is the integer 0
            // even where "bool" or "real" picks another form for the flags that are on.
            into += "\t<dict>\n\t\t<key>active</key>\n\t\t" + on + "\n\t\t<key>enableColumn</key>\n\t\t"
                + (kind("off") ? QByteArray("<integer>0</integer>") : on) + "\n";
            // Other rows leave the key out and do not set it to false, so its bytes occur among
            // the added rows only where "expand" was asked for.
            if (kind("expand"))
                into += "\t\t<key>expandContent</key>\n\t\t<true/>\n";
            // The value holds an escaped ampersand, so it reads right only after the entity has
            // been decoded.
            if (kind("category"))
                into += "\t\t<key>category</key>\n\t\t<string>Work &amp; more</string>\n";
            // A character reference, which a parser reads and a look at the bytes does not.
            const QByteArray name = kind("ref")
                ? "&#" + QByteArray::number(entry.at(0).unicode()) + ";" + escaped(entry.mid(1))
                : escaped(entry);
            // With "ref:Ref.txt" the first letter is written as character number 82, so the bytes
            // "Ref.txt" stand nowhere in the row, though a parser reads exactly that name.
            into += "\t\t<key>templateColumn</key>\n\t\t<string>" + name + "</string>\n\t</dict>\n";
        }
        const QString tablePath = sandbox.library() + QStringLiteral("/templates_prefs.plist");
        QFile table(tablePath);
        // Also checks that seeding really created the table in library().
        QVERIFY(table.open(QIODevice::ReadOnly));
        QByteArray bytes = table.readAll();
        table.close();
        // The rows are spliced in as text. replace() does nothing when it finds no match, so a
        // change in how the table is written must fail here and not leave the case without its
        // rows. It also acts on each match, which counts on the table having a single array.
        QVERIFY(bytes.contains("<array>\n"));
        bytes.replace("<array>\n", "<array>\n" + rows);
        // The same check for the closing tag, in front of which the "last" rows go.
        QVERIFY(bytes.contains("</array>\n"));
        bytes.replace("</array>\n", lastRows + "</array>\n");
        writeFile(tablePath, bytes);
    }
    // Done after the table is written, so an entry can overwrite the table itself, as the
    // "unreadable table" case does.
    for (const QString &entry : existing) {
        // Here "dir:" is a plain prefix of four characters and cannot be combined with others:
        // "dir:work/dest/Text.txt" makes a folder named Text.txt.
        if (entry.startsWith(QLatin1String("dir:")))
            QDir().mkpath(sandbox.path(entry.mid(4)));
        else
            writeFile(sandbox.path(entry), "already here\n");
    }
}

} // namespace

// Two kinds of tests. The first two start real processes and look at their output and files; the
// others call the Posix helpers directly and hold them against Qt or the standard library, whose
// answer is taken as the right one. No state is kept between them, and the one that changes this
// process's environment puts it back.
class TestCliFront : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row that one adds.
    void frontAnswersAsTheFullProgram_data();
    void frontAnswersAsTheFullProgram();
    void frontDoesThePlainCaseItself();
    void onlyTheKnownCharactersFoldOntoAscii();
    void roundTripUtf8IsWhatQtKeeps_data();
    void roundTripUtf8IsWhatQtKeeps();
    void containerPathIsQtsWhereDecided_data();
    void containerPathIsQtsWhereDecided();
    void byteSearchFindsWhatFindFinds_data();
    void byteSearchFindsWhatFindFinds();
    void byteSearchFindsTheFirstOfSeveral_data();
    void byteSearchFindsTheFirstOfSeveral();
    void tableLookTakesOnlyTheTablesRows_data();
    void tableLookTakesOnlyTheTablesRows();
};

// Each row gives its values in the order of the columns below, and the test fetches them by name,
// so a new column has to be added to each row and to the test. No expected answer is stored: the
// full program provides it.
void TestCliFront::frontAnswersAsTheFullProgram_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QStringList>("templates");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("workingFolder");

    const QString work = QStringLiteral("work");
    const QStringList none;
    // Decodes the words as UTF-8, so names such as "Café.txt" can be written directly in the rows.
    const auto args = [](std::initializer_list<const char *> words) {
        QStringList list;
        for (const char *word : words)
            list.append(QString::fromUtf8(word));
        return list;
    };
    QTest::newRow("built-in") << false << none << none << args({ "new", "Text.txt", "{root}/work/dest" }) << none
                              << work;
    QTest::newRow("user's") << false << QStringList { "Notes.md" } << none << args({ "new", "Notes.md", "dest" })
                            << none << work;
    // No folder is named here, so the working folder, the destination itself, is all the program
    // has to go by.
    QTest::newRow("here") << false << QStringList { "Notes.md" } << none << args({ "new", "Notes.md" }) << none
                          << QStringLiteral("work/dest");
    QTest::newRow("dot") << false << none << none << args({ "new", "Text.txt", "." }) << none
                         << QStringLiteral("work/dest");
    QTest::newRow("trailing slash") << false << none << none << args({ "new", "Text.txt", "dest/" }) << none << work;
    QTest::newRow("dot-dot") << false << none << none << args({ "new", "Text.txt", "dest/../dest" }) << none << work;
    // "text.TXT" matches the template once case is ignored, but not byte for byte.
    QTest::newRow("ASCII case") << false << none << none << args({ "new", "text.TXT", "dest" }) << none << work;
    // Two templates equal but for case, and a request that is neither of them exactly; the next
    // row asks for one of the two by its exact name.
    QTest::newRow("ambiguous") << false << QStringList { "Memo.txt", "MEMO.txt" } << none
                               << args({ "new", "memo.txt", "dest" }) << none << work;
    QTest::newRow("exact among cases") << false << QStringList { "Memo.txt", "MEMO.txt" } << none
                                       << args({ "new", "MEMO.txt", "dest" }) << none << work;
    QTest::newRow("missing") << false << none << none << args({ "new", "Nope.txt", "dest" }) << none << work;
    // The template's file exists, so the flag in the row is the sole reason to refuse it.
    QTest::newRow("disabled") << false << QStringList { "off:Old.txt" } << none << args({ "new", "Old.txt", "dest" })
                              << none << work;
    QTest::newRow("flags as booleans") << false << QStringList { "bool:Yes.txt" } << none
                                       << args({ "new", "Yes.txt", "dest" }) << none << work;
    QTest::newRow("flags as reals") << false << QStringList { "real:Real.txt" } << none
                                    << args({ "new", "Real.txt", "dest" }) << none << work;
    QTest::newRow("in a category") << false << QStringList { "category:Work.txt" } << none
                                   << args({ "new", "Work.txt", "dest" }) << none << work;
    // A search for the name's bytes does not find this row; parsing the table does.
    QTest::newRow("character reference") << false << QStringList { "ref:Ref.txt" } << none
                                         << args({ "new", "Ref.txt", "dest" }) << none << work;
    QTest::newRow("file missing") << false << QStringList { "nofile:Lost.txt" } << none
                                  << args({ "new", "Lost.txt", "dest" }) << none << work;
    QTest::newRow("variables") << false << QStringList { "Report $YYYY.txt" } << none
                               << args({ "new", "Report $YYYY.txt", "dest" }) << none << work;
    QTest::newRow("content expansion") << false << QStringList { "expand:Dated.txt" } << none
                                       << args({ "new", "Dated.txt", "dest" }) << none << work;
    // The row and its key come after all seeded rows, so a search of the table that stopped early
    // would miss them.
    QTest::newRow("content expansion, last row")
        << false << QStringList { "Plain.txt", "expand+last:Dated.txt" } << none
        << args({ "new", "Dated.txt", "dest" }) << none << work;
    // The key stands in the table but in another template's row: finding it somewhere must not
    // make Plain.txt be expanded.
    QTest::newRow("content expansion, another template")
        << false << QStringList { "Plain.txt", "expand+last:Dated.txt" } << none
        << args({ "new", "Plain.txt", "dest" }) << none << work;
    QTest::newRow("last row") << false << QStringList { "Plain.txt", "last:Final.txt" } << none
                              << args({ "new", "Final.txt", "dest" }) << none << work;
    QTest::newRow("folder template") << false << QStringList { "dir:Project" } << none
                                     << args({ "new", "Project", "dest" }) << none << work;
    // A folder whose name has an extension, so it looks like a file by name.
    QTest::newRow("package") << false << QStringList { "dir:Rich.rtfd" } << none << args({ "new", "Rich.rtfd", "dest" })
                             << none << work;
    QTest::newRow("taken") << false << none << QStringList { "work/dest/Text.txt" }
                           << args({ "new", "Text.txt", "dest" }) << none << work;
    // TEXT-3.TXT is a numbered copy of Text.txt only when case is ignored, and Text-x.txt has no
    // number after its dash.
    QTest::newRow("taken, numbered") << false << none
                                     << QStringList { "work/dest/Text.txt", "work/dest/TEXT-3.TXT",
                                            "work/dest/Text-x.txt" }
                                     << args({ "new", "Text.txt", "dest" }) << none << work;
    // The name is taken by something that is not a file, which must count all the same.
    QTest::newRow("taken, by a folder") << false << none << QStringList { "dir:work/dest/Text.txt" }
                                        << args({ "new", "Text.txt", "dest" }) << none << work;
    // U+212A folds onto the letter k in Qt, so this name equals Kit-7.txt when case is ignored,
    // though its bytes do not match under ASCII case rules.
    QTest::newRow("taken, Kelvin sign") << false << QStringList { "Kit.txt" }
                                        << QStringList { "work/dest/Kit.txt",
                                               QString::fromUtf8("work/dest/\u212Ait-7.txt") }
                                        << args({ "new", "Kit.txt", "dest" }) << none << work;
    // The counterpart of the row above: ï does not fold onto i, so Kït-7.txt is no copy of
    // Kit.txt.
    QTest::newRow("taken, other characters")
        << false << QStringList { "Kit.txt" }
        << QStringList { "work/dest/Kit.txt", QString::fromUtf8("work/dest/Kït-7.txt") }
        << args({ "new", "Kit.txt", "dest" }) << none << work;
    // The ampersand is escaped in the table and é takes two bytes, so the name as typed differs
    // from the table's bytes.
    QTest::newRow("not ASCII") << false << QStringList { "Café & Co.txt" } << none
                               << args({ "new", "Café & Co.txt", "dest" }) << none << work;
    // The two names differ in the case of é as well, which ASCII case rules cannot see.
    QTest::newRow("not ASCII, taken") << false << QStringList { "Café.txt" } << QStringList { "work/dest/CAFÉ.txt" }
                                      << args({ "new", "Café.txt", "dest" }) << none << work;
    // LC_ALL is set along with LANG because it overrides the other locale variables, whatever the
    // test was started with.
    QTest::newRow("not ASCII, C locale") << false << QStringList { "Café.txt" } << none
                                         << args({ "new", "Café.txt", "dest" }) << QStringList { "LANG=C", "LC_ALL=C" }
                                         << work;
    QTest::newRow("not a folder") << false << none << QStringList { "work/file" } << args({ "new", "Text.txt", "file" })
                                  << none << work;
    QTest::newRow("no folder") << false << none << none << args({ "new", "Text.txt", "nowhere" }) << none << work;
    // An empty argument is passed on as such and is not the same as no argument, which the "here"
    // row covers.
    QTest::newRow("empty folder") << false << none << none << args({ "new", "Text.txt", "" }) << none << work;
    // Joined to a folder as it stands, this name would lead out of it.
    QTest::newRow("slash in the name") << false << none << none << args({ "new", "../Text.txt", "dest" }) << none
                                       << work;
    // Overwrites the seeded table with a line of plain text, so it exists and can be opened but is
    // no property list.
    QTest::newRow("unreadable table") << false << none
                                      << QStringList { QStringLiteral("data/") + QLatin1String(groupFolder)
                                             + QStringLiteral("/Papernest/templates_prefs.plist") }
                                      << args({ "new", "Text.txt", "dest" }) << none << work;
    QTest::newRow("fresh account") << true << none << none << args({ "new", "Text.txt", "dest" }) << none << work;
    QTest::newRow("as") << false << none << none << args({ "new", "Text.txt", "--as", "dest/Mine.txt" }) << none
                        << work;
    // The target exists beforehand with contents of its own, so the snapshot tells whether it was
    // replaced.
    QTest::newRow("as, replacing") << false << none << QStringList { "work/dest/Mine.txt" }
                                   << args({ "new", "Text.txt", "--as", "{root}/work/dest/Mine.txt" }) << none << work;
    QTest::newRow("as, a folder") << false << none << none << args({ "new", "Text.txt", "--as", "dest" }) << none
                                  << work;
    QTest::newRow("as, no folder") << false << none << none << args({ "new", "Text.txt", "--as", "nowhere/Mine.txt" })
                                   << none << work;
    QTest::newRow("as, two paths") << false << none << none << args({ "new", "Text.txt", "--as", "a", "b" }) << none
                                   << work;
    QTest::newRow("as, missing path") << false << none << none << args({ "new", "Text.txt", "--as" }) << none << work;
    QTest::newRow("actions") << false << none << none << args({ "new", "Text.txt", "dest", "--actions" }) << none
                             << work;
    QTest::newRow("too many") << false << none << none << args({ "new", "Text.txt", "dest", "more" }) << none << work;
    QTest::newRow("no name") << false << none << none << args({ "new" }) << none << work;
    QTest::newRow("list") << false << QStringList { "Notes.md" } << none << args({ "list" }) << none << work;
    QTest::newRow("no command") << false << none << none << QStringList() << none << work;
    // Bare names, so all three variables are removed and not merely emptied.
    QTest::newRow("without a home") << false << none << none << args({ "new", "Text.txt", "dest" })
                                    << QStringList { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" } << work;
    // With XDG_DATA_HOME removed the data folder has to be derived from HOME, whose trailing slash
    // is one of the forms groupContainerPath leaves undecided.
    QTest::newRow("home with a slash") << false << none << none << args({ "new", "Text.txt", "dest" })
                                       << QStringList { "HOME={root}/home/", "XDG_DATA_HOME" } << work;
    // A relative value, which groupContainerPath also leaves undecided.
    QTest::newRow("relative data home") << false << none << none << args({ "new", "Text.txt", "dest" })
                                        << QStringList { "XDG_DATA_HOME=data" } << work;
    // Messages may be translated, so this holds the language of the two programs together and not
    // just their results.
    QTest::newRow("Spanish") << false << none << none << args({ "new", "Text.txt", "dest" })
                             << QStringList { "LANG=es_ES.UTF-8", "LANGUAGE=es" } << work;
    QTest::newRow("no runtime folder, no bus") << false << none << none << args({ "new", "Text.txt", "dest" })
                                               << QStringList { "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS" } << work;
    // Qt itself then writes about its plugins to the error output, which is part of what is
    // compared.
    QTest::newRow("plugin trace") << false << none << none << args({ "new", "Text.txt", "dest" })
                                  << QStringList { "QT_DEBUG_PLUGINS=1" } << work;
    // Turns debug messages on, so the error output has to agree on these too.
    QTest::newRow("debug trace") << false << none << none << args({ "new", "Text.txt", "dest" })
                                 << QStringList { "QT_LOGGING_RULES=papernest.debug=true" } << work;
}

// Uses two sandboxes because a run changes the files: in a shared one the second program would
// find the first one's result already there.
void TestCliFront::frontAnswersAsTheFullProgram()
{
    QFETCH(bool, fresh);
    QFETCH(QStringList, templates);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, workingFolder);

    const Sandbox front;
    const Sandbox full;
    prepare(front, fresh, templates, existing);
    prepare(full, fresh, templates, existing);
    // Compared before either program runs, so a difference found at the end comes from the
    // programs and not from the setup.
    QCOMPARE(front.snapshot(), full.snapshot());

    // The same arguments go to both, each with "{root}" resolved to its own sandbox.
    const Run byFront = front.run(QStringLiteral(PN_CLI_FRONT), arguments, environment, workingFolder);
    const Run byFull = full.run(QStringLiteral(PN_CLI_FULL), arguments, environment, workingFolder);
    // The texts come before the exit status, and a failed comparison ends the test, so a
    // difference in messages is the first thing reported.
    QCOMPARE(byFront.out, byFull.out);
    QCOMPARE(byFront.err, byFull.err);
    QCOMPARE(byFront.code, byFull.code);
    // Also catches what the output does not tell: other contents or permissions, or a temporary
    // file left behind.
    QCOMPARE(front.snapshot(), full.snapshot());
}

void TestCliFront::frontDoesThePlainCaseItself()
{
    // The front alone in a bin folder of its own: what it does itself still works, what it hands
    // over cannot be done.
    const Sandbox sandbox;
    // The full program is still used here, from its usual place, to seed the table; the runs below
    // go through the copied front.
    prepare(sandbox, false, { QStringLiteral("Plain.txt") }, {});
    // A place with no full program beside it, so a request handed over from here fails visibly.
    const QString lonely = sandbox.path(QStringLiteral("lonely/bin/papernest-cli"));
    QDir().mkpath(QFileInfo(lonely).absolutePath());
    // QFile::copy does not create folders, hence the mkpath before it. It carries the permissions
    // over, so the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(PN_CLI_FRONT), lonely));

    const Run plain
        = sandbox.run(lonely, { QStringLiteral("new"), QStringLiteral("Plain.txt"), QStringLiteral("dest") });
    // Checked first because a request handed over would show its message here.
    QCOMPARE(plain.err, QByteArray());
    // The folder was given as "dest", yet the path printed is absolute.
    QCOMPARE(plain.out, QByteArray("<root>/work/dest/Plain.txt\n"));
    QCOMPARE(plain.code, 0);
    // The same request again: Plain.txt is now taken, so the copy becomes Plain-1.txt.
    const Run again
        = sandbox.run(lonely, { QStringLiteral("new"), QStringLiteral("Plain.txt"), QStringLiteral("dest") });
    QCOMPARE(again.out, QByteArray("<root>/work/dest/Plain-1.txt\n"));
    QFile made(sandbox.path(QStringLiteral("work/dest/Plain-1.txt")));
    QVERIFY(made.open(QIODevice::ReadOnly));
    // Exactly what prepare() wrote for this template, so the numbered file is a full copy and not
    // just a reserved name.
    QCOMPARE(made.readAll(), QByteArray("the template Plain.txt\n"));
    const Run as = sandbox.run(lonely,
        { QStringLiteral("new"), QStringLiteral("Plain.txt"), QStringLiteral("--as"),
            QStringLiteral("dest/Other.txt") });
    QCOMPARE(as.out, QByteArray("<root>/work/dest/Other.txt\n"));

    // Matches Plain.txt only when case is ignored, which the front does not settle itself. The
    // attempt must end in status 1 with its own message and nothing on the standard output.
    const Run handedOver
        = sandbox.run(lonely, { QStringLiteral("new"), QStringLiteral("plain.TXT"), QStringLiteral("dest") });
    QCOMPARE(handedOver.code, 1);
    QVERIFY2(handedOver.err.startsWith("papernest-cli: cannot run "), handedOver.err.constData());
    QCOMPARE(handedOver.out, QByteArray());
    // Nothing left of the attempts but the files made.
    QCOMPARE(QDir(sandbox.path(QStringLiteral("work/dest")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("Other.txt"), QStringLiteral("Plain-1.txt"), QStringLiteral("Plain.txt") }));
}

// Goes through the whole of Unicode and takes Qt's case folding as the measure, so a character
// that a newer Qt folds onto ASCII makes this fail until the front knows of it.
void TestCliFront::onlyTheKnownCharactersFoldOntoAscii()
{
    // The front decides the free-name rule with ASCII case alone and leaves names holding the
    // characters Qt folds onto ASCII to the full program: every such character must be among
    // those it knows of.
    const Posix::FreeName::Parts parts = Posix::FreeName::split("a.txt");
    // Starts past ASCII, which folds onto itself; the surrogates skipped below are not characters
    // and have no UTF-8 form.
    for (char32_t point = 0x80; point <= 0x10FFFF; ++point) {
        if (point >= 0xD800 && point <= 0xDFFF)
            continue;
        const QString character = QString::fromUcs4(&point, 1);
        if (character.isEmpty())
            continue;
        // (A case-insensitive comparison compares the case-folded characters.)
        const QString folded = character.toCaseFolded();
        // Keeps characters that fold to a single ASCII one, such as U+212A, which becomes k. Those
        // folding to several characters or to one outside ASCII drop out.
        if (folded.size() != 1 || folded.at(0).unicode() >= 0x80)
            continue;
        // Confirms that the comparison agrees with toCaseFolded(), which is a different function
        // from the one the name rule rests on.
        QVERIFY(character.compare(folded, Qt::CaseInsensitive) == 0);
        const QByteArray entry = character.toUtf8() + ".txt";
        // The parts come from "a.txt", yet the answer must be undecided for a name such as the
        // Kelvin sign with ".txt" too, although k is not a: holding such a character is enough.
        // The message names the code point in hexadecimal.
        QVERIFY2(Posix::FreeName::copyNumber(entry.toStdString(), parts) == Posix::FreeName::undecided,
            qPrintable(QStringLiteral("U+%1").arg(uint(point), 4, 16, QLatin1Char('0'))));
    }
}

// When adding rows, mind that a hexadecimal escape takes in all hexadecimal digits after it, so a
// letter from a to f right behind one has to go into a separate literal.
void TestCliFront::roundTripUtf8IsWhatQtKeeps_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("Text.txt");
    QTest::newRow("two bytes") << QByteArray("Caf\xC3\xA9");
    // One character beyond U+FFFF, which a QString holds as two units.
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x93\x84.txt");
    // Ends after the first byte of a two-byte sequence.
    QTest::newRow("broken") << QByteArray("Caf\xC3");
    // A slash spelled in two bytes, where UTF-8 allows the shortest form alone.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF");
    // U+D800 encoded as if it were a character.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    // Decoding drops a mark at the start, so the bytes do not come back the same.
    QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBFText.txt");
    // Decoding keeps a mark here, but the helper has to refuse it wherever it stands.
    QTest::newRow("byte-order mark inside") << QByteArray("Te\xEF\xBB\xBFxt.txt");
    // Would be U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("Latin-1") << QByteArray("Caf\xE9");
}

// Checks two things: whatever the helper accepts survives Qt's file name and local 8-bit
// conversions, and it accepts exactly the bytes that survive UTF-8 decoding and hold no byte-order
// mark.
void TestCliFront::roundTripUtf8IsWhatQtKeeps()
{
    // Where the front takes bytes as they are, Qt must decode and encode them back to the same.
    QFETCH(QByteArray, bytes);
    if (Posix::isRoundTripUtf8(bytes.toStdString())) {
        QCOMPARE(QFile::encodeName(QFile::decodeName(bytes)), bytes);
        QCOMPARE(QString::fromLocal8Bit(bytes).toUtf8(), bytes);
    }
    QCOMPARE(Posix::isRoundTripUtf8(bytes.toStdString()),
        QString::fromUtf8(bytes).toUtf8() == bytes && !bytes.contains("\xEF\xBB\xBF"));
}

// `decided` tells whether the helper gives a path at all; the path itself is not listed, as Qt
// supplies it in the test.
void TestCliFront::containerPathIsQtsWhereDecided_data()
{
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("dataHome"); // "-": unset
    QTest::addColumn<bool>("decided");
    QTest::newRow("home only") << QByteArray("/home/ana") << QByteArray("-") << true;
    // An empty value counts as unset, so the folder again comes from the home.
    QTest::newRow("empty data home") << QByteArray("/home/ana") << QByteArray("") << true;
    QTest::newRow("data home") << QByteArray("/home/ana") << QByteArray("/srv/data") << true;
    QTest::newRow("not ASCII") << QByteArray("/home/Jos\xC3\xA9") << QByteArray("-") << true;
    QTest::newRow("home with a slash") << QByteArray("/home/ana/") << QByteArray("-") << false;
    QTest::newRow("home with a dot-dot") << QByteArray("/home/x/../ana") << QByteArray("-") << false;
    QTest::newRow("data home with a slash") << QByteArray("/home/ana") << QByteArray("/srv/data/") << false;
    QTest::newRow("relative data home") << QByteArray("/home/ana") << QByteArray("data") << false;
    // The data home alone would be enough here, but the helper still leaves the case undecided
    // because of the home.
    QTest::newRow("root home") << QByteArray("/") << QByteArray("/srv/data") << false;
}

void TestCliFront::containerPathIsQtsWhereDecided()
{
    // The front and the group container find the folder without Qt where this decides: it
    // must be the folder QStandardPaths names.
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, dataHome);
    QFETCH(bool, decided);
    // QStandardPaths reads this process's environment, so the case's values have to be put there
    // for a while and the real ones kept.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // qgetenv gives an empty array both for an unset and for an empty variable, so whether it was
    // set is remembered apart.
    const bool dataWasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("HOME", home);
    if (dataHome == "-")
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
    // The helper gets its values as arguments, with a null pointer for an unset data home, while
    // Qt reads the same values from the environment.
    const auto path
        = Posix::groupContainerPath(home.constData(), dataHome == "-" ? nullptr : dataHome.constData(), "group.id");
    // Has to be asked before the environment is put back.
    const QString qt = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                           .absoluteFilePath(QStringLiteral("group.id"));
    // Restored ahead of the comparisons: a failed one returns at once and would leave later tests
    // with this case's home.
    qputenv("HOME", savedHome);
    if (dataWasSet)
        qputenv("XDG_DATA_HOME", savedData);
    else
        qunsetenv("XDG_DATA_HOME");
    QCOMPARE(path.has_value(), decided);
    // Where the helper does not decide there is nothing to compare, and Qt's answer goes unused.
    if (path)
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(*path)), qt);
}

void TestCliFront::byteSearchFindsWhatFindFinds_data()
{
    QTest::addColumn<QByteArray>("haystack");
    QTest::addColumn<QByteArray>("needle");
    const QByteArray row = "\t<dict>\n\t\t<key>active</key>\n\t\t<integer>1</integer>\n\t\t<key>enableColumn</key>\n"
                           "\t\t<integer>1</integer>\n\t\t<key>templateColumn</key>\n\t\t<string>T5.txt</string>\n\t</dict>\n";
    // The standard search finds an empty needle at the starting place itself, up to and including
    // the end, and nowhere beyond it.
    QTest::newRow("empty needle") << row << QByteArray();
    QTest::newRow("empty haystack") << QByteArray() << QByteArray("ab");
    QTest::newRow("needle longer") << QByteArray("expand") << QByteArray("expandContent");
    QTest::newRow("one byte") << row << QByteArray("5");
    // The name occurs once in each of three rows, so the right answer moves on as the starting
    // place does.
    QTest::newRow("name") << row.repeated(3) << QByteArray("<string>T5.txt</string>");
    QTest::newRow("absent") << row.repeated(5) << QByteArray("expandContent");
    // Near misses that share letters with the needle in the right places, so comparing just some
    // of its bytes would report a false match.
    QTest::newRow("anchors without the rest") << row.repeated(2) + "eXpandContenT expandContenX xp" + row
                                              << QByteArray("expandContent");
    // Each place in the first run begins like the needle; the match is at 150, where the two x are
    // followed by y at last.
    QTest::newRow("overlapping") << QByteArray(150, 'x') + "xxy" + QByteArray(100, 'x') << QByteArray("xxy");
    // Matches overlap at each place up to 298, and from 299 on there is none.
    QTest::newRow("one byte again and again") << QByteArray(300, 'x') << QByteArray("xx");
    // The length of 7 is given because the text begins and ends with a NUL, at which a plain C
    // string would stop.
    QTest::newRow("high bytes and NUL")
        << QByteArray(90, '\xE9') + QByteArray("\0Caf\xC3\xA9\0", 7) + QByteArray(90, '\0')
        << QByteArray("\0Caf\xC3\xA9\0", 7);
    // Every place around the ends of the rounds a vector search takes, and the very end.
    const QByteArray needle = "<key>expandContent</key>";
    // The needle has 24 bytes: at 40 it ends exactly at 64, with 39 and 41 on either side, and at
    // 226 it ends with the last byte of the 250.
    for (const int at : { 0, 1, 39, 40, 41, 63, 64, 65, 127, 128, 129, 200, 225, 226 }) {
        QByteArray haystack(250, '\t');
        // Overwrites as many bytes as it puts in, so the haystack stays 250 long.
        haystack.replace(at, needle.size(), needle);
        QTest::addRow("at %d of 250", at) << haystack << needle;
    }
}

void TestCliFront::byteSearchFindsWhatFindFinds()
{
    // The table is looked through by a search of its own (vector instructions where the processor
    // has them): it must answer what std::string_view::find answers, from any place.
    QFETCH(QByteArray, haystack);
    QFETCH(QByteArray, needle);
    // Views into the fetched arrays, which outlive them; the length is given so that NUL bytes
    // count.
    const std::string_view bytes(haystack.constData(), size_t(haystack.size()));
    const std::string_view wanted(needle.constData(), size_t(needle.size()));
    // Goes one past the end, so starting at the end and beyond it are covered as well.
    for (size_t from = 0; from <= bytes.size() + 1; ++from) {
        const size_t expected = bytes.find(wanted, from);
        // Both searches are checked, or a processor with vector instructions would leave the
        // portable one untested.
        QCOMPARE(Posix::ByteSearch::find(bytes, wanted, from), expected);
        QCOMPARE(Posix::ByteSearch::findPortable(bytes, wanted, from), expected);
    }
}

void TestCliFront::byteSearchFindsTheFirstOfSeveral_data()
{
    QTest::addColumn<QByteArray>("haystack");
    QTest::addColumn<QByteArrayList>("needles");
    const QByteArray text = QByteArray(70, '\t') + "<key>expandContent</key>" + QByteArray(40, '\t') + "</array>\n</plist>\n";
    QTest::newRow("none there") << text << QByteArrayList { "<!", "<?", "array/>" };
    QTest::newRow("one there") << text << QByteArrayList { "<!", "array>", "<?" };
    // The needle listed last stands earliest, at 70, and must win: place comes before order in the
    // list.
    QTest::newRow("the later of the list first") << text << QByteArrayList { "array>", "<!", "<key>" };
    // Both match at 70, and the one listed first is to be reported.
    QTest::newRow("two at one place") << text << QByteArrayList { "<key>", "<!", "<key>exp" };
    // From 0 to 70 the long needle is first; from 71 on it no longer matches, and "Content" at 81
    // takes over.
    QTest::newRow("one inside another") << text << QByteArrayList { "<key>expandContent</key>", "Content" };
    // The empty needle matches at the starting place itself, so it wins unless "array>" stands
    // right there.
    QTest::newRow("an empty one") << text << QByteArrayList { "array>", "" };
    QTest::newRow("one byte") << text << QByteArrayList { "/", "x" };
    // The first needle cannot fit, which must not keep the second from being found at 3.
    QTest::newRow("longer than the haystack") << QByteArray("<key>") << QByteArrayList { "<key>expandContent", "y>" };
    QTest::newRow("more than at once") << text << QByteArrayList { "1", "2", "3", "4", "5", "plist", "key" };
    // Each of the 200 places begins like both needles, but the one match is at 199.
    QTest::newRow("again and again") << QByteArray(200, '<') + "!" << QByteArrayList { "<?", "<!" };
}

void TestCliFront::byteSearchFindsTheFirstOfSeveral()
{
    QFETCH(QByteArray, haystack);
    QFETCH(QByteArrayList, needles);
    const std::string_view bytes(haystack.constData(), size_t(haystack.size()));
    // The views point into `needles`, which has to stay unchanged while they are in use.
    std::vector<std::string_view> views;
    for (const QByteArray &needle : std::as_const(needles))
        views.emplace_back(needle.constData(), size_t(needle.size()));
    for (size_t from = 0; from <= bytes.size() + 1; ++from) {
        // Relies on a new Hit meaning "nothing found", with npos as its place.
        Posix::ByteSearch::Hit expected;
        for (size_t k = 0; k < views.size(); ++k) {
            const size_t at = bytes.find(views[k], from);
            // npos is the largest value, so a needle not found never gets in; the strict
            // comparison keeps the earlier needle of the list when two match at one place.
            if (at < expected.at)
                expected = { at, k };
        }
        const auto hit = Posix::ByteSearch::findFirstOf(bytes, views, from);
        const auto portable = Posix::ByteSearch::findFirstOfPortable(bytes, views, from);
        QCOMPARE(hit.at, expected.at);
        QCOMPARE(portable.at, expected.at);
        // Without a hit there is no needle to name, so `which` is compared only where something
        // was found.
        if (expected.at != std::string_view::npos) {
            QCOMPARE(hit.which, expected.which);
            QCOMPARE(portable.which, expected.which);
        }
    }
}

// Each row places Memo.txt somewhere in the document and says whether the look may offer it. False
// means that it gives no answer, not that it answers no.
void TestCliFront::tableLookTakesOnlyTheTablesRows_data()
{
    QTest::addColumn<QByteArray>("rows"); // the array's contents
    QTest::addColumn<bool>("offered");    // else the look cannot tell
    // `on` sets active alone; enableColumn is 1 in each row built here.
    const auto row = [](const char *name, bool on) {
        return QByteArray("\t<dict>\n\t\t<key>active</key>\n\t\t<integer>") + (on ? "1" : "0")
            + "</integer>\n\t\t<key>enableColumn</key>\n\t\t<integer>1</integer>\n\t\t<key>templateColumn</key>\n"
              "\t\t<string>"
            + name + "</string>\n\t</dict>\n";
    };
    const QByteArray before = row("Text.txt", true);
    QTest::newRow("a row") << before + row("Memo.txt", true) << true;
    QTest::newRow("the first row") << row("Memo.txt", true) + before << true;
    // The name stands twice and its first row is disabled, so the look must not stop at the first
    // match.
    QTest::newRow("after a disabled one") << before + row("Memo.txt", false) + row("Memo.txt", true) << true;
    // A parser stops at the end of the document and leaves out what is not a row.
    QTest::newRow("after the end") << before + row("Memo.txt", false) + "</array>\n</plist>\n" + row("Memo.txt", true)
                                   << false;
    // The Old.txt row in front makes the surroundings of Memo.txt look like ordinary rows; what
    // opens the comment stands further back.
    QTest::newRow("in a comment") << before + "<!--\n" + row("Old.txt", true) + row("Memo.txt", true) + "-->\n"
                                  << false;
    QTest::newRow("in a processing instruction")
        << before + "<?note\n" + row("Old.txt", true) + row("Memo.txt", true) + "?>\n" << false;
    QTest::newRow("in an array inside a row")
        << "\t<dict>\n\t\t<key>inner</key>\n\t\t<array>\n" + row("Old.txt", true) + row("Memo.txt", true)
            + "\t\t</array>\n\t\t<key>templateColumn</key>\n\t\t<string>Outer.txt</string>\n\t</dict>\n"
        << false;
    // The inner dictionary is complete and looks like a row of its own, but it is the value of a
    // key in the row around it.
    QTest::newRow("in a dictionary inside a row")
        << "\t<dict>\n\t\t<key>inner</key>\n" + row("Memo.txt", true)
            + "\t\t<key>templateColumn</key>\n\t\t<string>Outer.txt</string>\n\t</dict>\n"
        << false;
    // (A parser would take this one; the look leaves it to it.)
    QTest::newRow("after an item not a row") << before + "\t<string>not a row</string>\n" + row("Memo.txt", true)
                                             << false;
    // Content expansion turned on anywhere: the look for the name and the key must see it.
    const QByteArray expanding
        = "\t<dict>\n\t\t<key>active</key>\n\t\t<true/>\n\t\t<key>expandContent</key>\n\t\t<true/>\n\t\t"
          "<key>templateColumn</key>\n\t\t<string>Dated.txt</string>\n\t</dict>\n";
    // Expansion in another row does not change that Memo.txt is offered; it matters to the second
    // look of the test, which must then say no.
    QTest::newRow("expansion before") << expanding + before + row("Memo.txt", true) << true;
    QTest::newRow("expansion after") << before + row("Memo.txt", true) + expanding << true;
    // Forty rows lie between the name and the key, so looking near the name alone would miss it.
    QTest::newRow("expansion far after") << row("Memo.txt", true) + before.repeated(40) + expanding << true;
    QTest::newRow("expansion in the row")
        << before
            + QByteArray(row("Memo.txt", true)).replace("\t\t<key>templateColumn", "\t\t<key>expandContent</key>\n\t\t<true/>\n\t\t<key>templateColumn")
        << true;
    // A parser does not read this key, but the look goes by bytes and must still see it, which
    // errs towards not answering.
    QTest::newRow("expansion after the end") << before + row("Memo.txt", true) + "</array>\n</plist>\n" + expanding
                                             << true;
}

void TestCliFront::tableLookTakesOnlyTheTablesRows()
{
    // The look at the table's bytes offers a name only from a row a parser reads as one of the
    // table's (else it cannot tell, and the table is read).
    QFETCH(QByteArray, rows);
    QFETCH(bool, offered);
    // Wraps the rows in a complete document. For rows that close the array themselves, this ending
    // comes second, after the end a parser stops at.
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n" + rows
        + "</array>\n</plist>\n";
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    // An optional answer: empty when the bytes do not settle the matter, so that the caller has to
    // read the table.
    const auto answer = Posix::TableBytes::offersExactly(view, "Memo.txt");
    QCOMPARE(answer.has_value(), offered);
    // In these rows an answer, where there is one, is yes; a definite no would be a failure.
    if (answer)
        QVERIFY(*answer);
    // The front's one look: offered, and the key nowhere.
    QCOMPARE(Posix::TableBytes::offersExactlyWithoutKey(view, "Memo.txt", "expandContent"),
        offered && !bytes.contains("expandContent"));
}

// Provides a main with a QCoreApplication, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCliFront)
#include "tst_clifront.moc"
