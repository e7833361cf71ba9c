// papernest-cli integrate: the Dolphin, Nemo and Thunar entries it writes, read back and run
// the way each file manager reads and runs them, and the user's own Thunar actions kept intact.
#include "IntegrateCommand.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

using Integrations::FileManager;
using Integrations::State;

// Lets QVariant hold the two enums, which QTest::addColumn and QFETCH rely on in the data-driven
// tests that have FileManager or State columns.
Q_DECLARE_METATYPE(Integrations::FileManager)
Q_DECLARE_METATYPE(Integrations::State)

namespace {

// Takes ownership of a string that GLib allocated: the bytes are copied into a QString first and
// then freed, so the caller must not touch the pointer afterwards. A null pointer gives an empty
// string, since both fromUtf8 and g_free accept null.
QString fromGlib(char *text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Takes ownership of a null-terminated string vector and frees the vector together with its
// strings. A null vector, which GLib returns for an absent key, becomes an empty list.
QStringList fromStrv(char **list)
{
    QStringList result;
    for (char **item = list; item && *item; ++item)
        result << QString::fromUtf8(*item);
    g_strfreev(list);
    return result;
}

// The file as GLib's key-file reader sees it (Nemo reads its actions with it; KConfig reads
// the same format).
struct KeyFile {
    // KEEP_TRANSLATIONS matters here: without it GLib drops the translated keys that don't fit the
    // current locale, and looking up "Name[es]" would depend on the language of the machine
    // running the tests. A parse failure is not reported here but left in `loaded` for the test to
    // check.
    explicit KeyFile(const QString &path)
    {
        const QByteArray data = TestEnvironment::readFile(path);
        loaded = g_key_file_load_from_data(
            file, data.constData(), gsize(data.size()), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr);
    }
    ~KeyFile() { g_key_file_free(file); }
    // Returns the value with the key-file escapes already undone. An absent key gives the marker
    // "<missing>", so a failed comparison tells it apart from a key that is present but empty.
    // GLib sets the error whenever it returns null, so freeing it in that branch is right.
    QString value(const char *group, const char *key) const
    {
        GError *error = nullptr;
        char *text = g_key_file_get_string(file, group, key, &error);
        if (!text) {
            g_error_free(error);
            return QStringLiteral("<missing>");
        }
        return fromGlib(text);
    }
    // Splits at unescaped semicolons. A closing semicolon adds no empty item, so "any;" and "any"
    // both give one entry. An absent key gives an empty list.
    QStringList list(const char *group, const char *key) const
    {
        return fromStrv(g_key_file_get_string_list(file, group, key, nullptr, nullptr));
    }
    // Created by the member initializer, before the constructor body loads data into it, and freed
    // by the destructor.
    GKeyFile *file = g_key_file_new();
    bool loaded = false;
};

// Returns the first Exec line raw, with its "Exec=" prefix and its escapes untouched.
// launchAsDesktopEntry pastes it into another entry where GLib undoes the escapes, so undoing them
// here as well would remove one layer too many. Without such a line the result is an empty string.
QString execLineOf(const QString &path)
{
    for (const QByteArray &line : TestEnvironment::readFile(path).split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line);
    }
    return QString();
}

// The top-level <action> elements of a uca.xml, each flattened into one comparable string
// (whitespace between elements ignored, attributes sorted), with their unique-id, and the
// comments and text outside them.
struct Uca {
    // False when the XML reader hit an error. `actions` and `ids` run in parallel: the action at
    // one index has its unique-id at the same index of the other list, which is empty text for an
    // action without one.
    bool ok = false;
    QStringList actions;
    QStringList ids;
    QStringList outside;

    // The remaining actions keep their document order, so comparing this list with an earlier one
    // shows a reordering as well as a changed or lost action.
    QStringList withoutIds(const QStringList &skip) const
    {
        QStringList kept;
        for (qsizetype i = 0; i < actions.size(); ++i) {
            if (!skip.contains(ids.at(i)))
                kept << actions.at(i);
        }
        return kept;
    }
    int count(const QString &id) const { return int(ids.count(id)); }
    // First action with this id. For an unknown id indexOf gives -1, and value(-1) yields an empty
    // string instead of going out of range.
    QString action(const QString &id) const { return actions.value(ids.indexOf(id)); }
};

// Walks the document once, counting open elements in `depth`: the root is 1 and its children are
// 2. The child <name xml:lang="de">T</name> is flattened to <name xml:lang=de>[T]</name>, and
// <name>T</name> to <name >[T]</name>, where the blank stands before an empty attribute list. The
// tests that search this text must include that blank.
Uca readUca(const QByteArray &xml)
{
    Uca uca;
    QXmlStreamReader reader(xml);
    // With namespace processing off a prefix is simply part of the name: xml:lang stays as
    // written, and a prefix that was not declared is no error.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    QString current;
    QString id;
    bool inId = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Taken before the switch changes `depth`. It is used for text and comments, which open
        // and close nothing, so for them it says whether they lie inside a child of the root.
        const bool inAction = depth >= 2;
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("action")) {
                current.clear();
                id.clear();
            }
            QStringList attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes << attribute.qualifiedName().toString() + QLatin1Char('=') + attribute.value().toString();
            // Attribute order has no meaning in XML, so sorting keeps a rewritten file with
            // reordered attributes equal to the original.
            attributes.sort();
            if (depth >= 2)
                current += QLatin1Char('<') + reader.qualifiedName().toString() + QLatin1Char(' ')
                    + attributes.join(QLatin1Char(' ')) + QLatin1Char('>');
            // True just for text directly after the opening unique-id tag: another start element
            // or an end element resets it, so the text of neighbouring elements does not get into
            // `id`.
            inId = reader.name() == QLatin1String("unique-id");
            break;
        }
        case QXmlStreamReader::EndElement:
            if (depth >= 2)
                current += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            // Checked before `depth` goes down, so 2 still means that a child of the root is
            // closing. Its text and id are stored together here, which keeps the two lists the
            // same length.
            if (depth == 2) {
                uca.actions << current;
                uca.ids << id.trimmed();
            }
            inId = false;
            --depth;
            break;
        // Blank text is indentation and is skipped. Other text arrives decoded, so "Terminal &amp;
        // more" is compared as "Terminal & more", and a CDATA section compares equal to the same
        // text written with entities.
        case QXmlStreamReader::Characters:
            if (reader.isWhitespace())
                break;
            if (inAction) {
                current += QLatin1Char('[') + reader.text().toString() + QLatin1Char(']');
                if (inId)
                    id += reader.text().toString();
            } else {
                uca.outside << QStringLiteral("text:") + reader.text().toString();
            }
            break;
        case QXmlStreamReader::Comment: {
            // A comment inside an action becomes part of that action's text, so losing it counts
            // as changing the action. Comments elsewhere go to `outside`.
            const QString comment = QStringLiteral("<!--") + reader.text().toString() + QStringLiteral("-->");
            if (inAction)
                current += comment;
            else
                uca.outside << comment;
            break;
        }
        default:
            break;
        }
    }
    // An error also ends the loop, and a document that stops halfway is one. The actions gathered
    // up to that point stay in the result, so callers have to look at `ok` before they trust the
    // lists.
    uca.ok = !reader.hasError();
    return uca;
}

// Whether GLib's markup parser, which Thunar reads uca.xml with, accepts the document.
bool glibMarkupAccepts(const QByteArray &xml)
{
    // A parser with no callbacks set: GLib reports nothing about the content and the call is
    // purely a check of the markup.
    GMarkupParser parser = {};
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
    // The second call runs after a successful first one and is needed too: parsing alone accepts a
    // text that merely breaks off, while ending the parse reports elements that are still open.
    const bool ok = g_markup_parse_context_parse(context, xml.constData(), xml.size(), nullptr)
        && g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    return ok;
}

// The unique-ids of the two actions that install writes. The tests tell those actions from the
// user's by these ids, not by name or position.
const QString thunarCreateId = QStringLiteral("com.tamberlin.papernest.create-new-file");
const QString thunarAddId = QStringLiteral("com.tamberlin.papernest.add-as-template");

// Picked to be hard to carry over unchanged: a comment outside the root, a translated name, empty
// elements in both spellings, escaped characters, a CDATA section and a '%' that is not a file
// token ("50%"). It also holds tokens that have to stay as they are, such as %f within quotes.
const QByteArray userUca = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept by hand -->
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<name xml:lang="de">Terminal hier öffnen</name>
	<submenu></submenu>
	<unique-id>1700000000000000-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Terminal &amp; more</description>
	<range></range>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<action>
	<icon>image-x-generic</icon>
	<name>Shrink</name>
	<unique-id>1700000000000000-2</unique-id>
	<command>convert %f -resize 50% "%f.small.png" &lt;x&gt;</command>
	<description><![CDATA[keeps <this> as it is]]></description>
	<patterns>*.png;*.jpg</patterns>
	<image-files/>
</action>
</actions>
)";

} // namespace

// The run tests share one scheme. makeRecorder puts a script where the real program would be,
// install writes entries that point to it, and launchAsDesktopEntry, runAsNemo or runAsThunar
// starts the written command the way that file manager does. The script notes its own path and
// arguments in m_argvFile, and recordedCall hands them back for comparison. init() clears the
// written files before each test function and each data row, so the rows don't build on one
// another.
class TestIntegrate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    // Where the recorder script reports its call. The script learns the path from PN_ARGV_FILE,
    // and recordedCall reads and deletes the file.
    QString m_argvFile;
    // The recorder used by tests that don't care about unusual program paths; it lies in the plain
    // folder "bin".
    QString m_program;
    QString m_target; // a folder handed to the entries
    QStringList m_files; // files handed to the entries

    // This path and the ones below are spelled out here rather than asked of
    // Integrations::files(), so that an entry written to the wrong folder makes a test fail
    // instead of moving the expectation with it.
    QString dataHome() const { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
    QString configHome() const { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
    QString dolphinCreate() const { return dataHome() + QStringLiteral("/kio/servicemenus/papernest.desktop"); }
    QString dolphinAdd() const
    {
        return dataHome() + QStringLiteral("/kio/servicemenus/papernest-add-as-template.desktop");
    }
    QString nemoCreate() const { return dataHome() + QStringLiteral("/nemo/actions/papernest.nemo_action"); }
    QString nemoAdd() const
    {
        return dataHome() + QStringLiteral("/nemo/actions/papernest-add-as-template.nemo_action");
    }
    QString uca() const { return configHome() + QStringLiteral("/Thunar/uca.xml"); }
    // A system data folder standing for the package's share/.
    QString packageFolder() const { return m_scratch.filePath(QStringLiteral("package/share")); }

    // A stand-in for papernest-fm-action in `folder` that writes how it was called ($0, then
    // each argument, one a line) to m_argvFile.
    QString makeRecorder(const QString &folder)
    {
        // `folder` is a single name below the scratch folder, taken as it is, quotes and dollar
        // signs included. The resulting path is what the tests later expect as the first recorded
        // line.
        const QString path = m_scratch.filePath(folder) + QStringLiteral("/papernest-fm-action");
        // The output goes to a .part file that is renamed once complete. recordedCall waits for
        // the final name to appear, so without the rename it could read a call of which just the
        // first lines were written.
        const QByteArray script = "#!/bin/sh\n"
                                  "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                                  "> \"$PN_ARGV_FILE.part\" && mv \"$PN_ARGV_FILE.part\" \"$PN_ARGV_FILE\"\n";
        if (TestEnvironment::writeFile(path, script).isEmpty())
            return QString();
        // Without the executable bit the script could not be started, neither by GLib nor by a
        // shell.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // What the recorder saw; empty when it did not run within 20 s.
    QStringList recordedCall()
    {
        // Polls because a launch through GLib returns without waiting for the program. After a
        // launch that does wait, the file is normally there at the first look and no time is lost.
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(m_argvFile) && !deadline.hasExpired())
            QThread::msleep(10);
        // When nothing was recorded the text is empty and splits into one empty string, which is
        // removed below, so the caller gets an empty list.
        QStringList lines = QString::fromUtf8(TestEnvironment::readFile(m_argvFile)).split(QLatin1Char('\n'));
        // Deleted at once, because some tests launch twice: a leftover file would end the next
        // wait immediately and pass off the first call as the second.
        QFile::remove(m_argvFile);
        // The newline after the last argument leaves one empty piece: "prog\ncreate\n" splits into
        // "prog", "create" and "". Exactly one is dropped, so a final argument that was itself
        // empty is still reported.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Runs an Exec value the way the Desktop Entry rules (and KIO) run it: through GLib's
    // implementation, in a throwaway application entry carrying the same Exec line.
    QStringList launchAsDesktopEntry(const QString &execLine, const QStringList &paths)
    {
        // The probe is an Application because GLib can launch that type, whereas the service menu
        // entry has the type Service and keeps its Exec in an action group. The same file is
        // overwritten for each launch.
        const QString probe = TestEnvironment::writeFile(m_scratch.filePath(QStringLiteral("probe/probe.desktop")),
            "[Desktop Entry]\nType=Application\nName=probe\n" + execLine.toUtf8() + "\n");
        // GLib looks for the program before it expands "%%"; give that check a file to find.
        const KeyFile entry(probe);
        char **argv = nullptr;
        // Undoes the shell-style quoting to get the program word alone. In the "percent" row its
        // folder reads "100%% sure %%f" at this point, because field codes are not expanded yet. A
        // line that can't be split is passed over here and left for GLib to judge below.
        if (g_shell_parse_argv(entry.value("Desktop Entry", "Exec").toUtf8().constData(), nullptr, &argv, nullptr)) {
            const QString unexpanded = QString::fromUtf8(argv[0]);
            // In the "percent" row this doubled name does not exist, so a link to the plain
            // recorder is made there. It just satisfies the existence check: the launch uses the
            // expanded name, and if it ran the link instead, the recorded $0 would differ from the
            // expected program.
            if (!QFileInfo::exists(unexpanded) && QDir().mkpath(QFileInfo(unexpanded).path()))
                QFile::link(m_program, unexpanded);
            g_strfreev(argv);
        }
        // Gives null for an entry GLib won't use, for instance when the program is not found. The
        // text in angle brackets then stands in for the recorded call, so the failed comparison
        // prints the reason.
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(probe).constData());
        if (!info)
            return { QStringLiteral("<GLib refused the entry>") };
        // The list owns copies of the encoded URIs, since the byte arrays they come from are gone
        // at the end of each statement. The head pointer has to be stored again after each append,
        // because the first append creates the list.
        GList *uris = nullptr;
        for (const QString &path : paths)
            uris = g_list_append(uris, g_strdup(QUrl::fromLocalFile(path).toEncoded().constData()));
        GError *error = nullptr;
        // GLib turns the URIs back into local paths when it fills in the file codes of the Exec
        // line. The list and the info object still belong to this function, so both are freed
        // before the result is looked at.
        const bool launched = g_app_info_launch_uris(reinterpret_cast<GAppInfo *>(info), uris, nullptr, &error);
        g_list_free_full(uris, g_free);
        g_object_unref(info);
        if (!launched) {
            const QString message = QString::fromUtf8(error->message);
            g_error_free(error);
            return { QStringLiteral("<launch failed: %1>").arg(message) };
        }
        return recordedCall();
    }

    // Nemo: the paths pasted in for its tokens (Quote=double), then the line split like a shell.
    QStringList runAsNemo(QString exec, const QStringList &paths, const QString &parent)
    {
        // `exec` is taken by value because the tokens are replaced in it. A target "/tmp/t/target
        // folder" turns the end of the line into: create "/tmp/t/target folder", which splits into
        // two words and not three.
        QStringList quoted;
        for (const QString &path : paths)
            quoted << QLatin1Char('"') + path + QLatin1Char('"');
        // A plain text replacement knows no escape for '%', so a "%F" inside the program's own
        // path would be replaced as well. That is why nemoRunsTheProgram expects install to refuse
        // such paths.
        exec.replace(QLatin1String("%F"), quoted.join(QLatin1Char(' ')));
        exec.replace(QLatin1String("%P"), QLatin1Char('"') + parent + QLatin1Char('"'));
        GError *error = nullptr;
        int status = 0;
        // Splits the line by shell quoting rules but starts no shell, so $HOME, backticks and
        // globs are not expanded here. The call waits for the program, so its record is complete
        // when recordedCall looks.
        if (!g_spawn_command_line_sync(exec.toUtf8().constData(), nullptr, nullptr, &status, &error)) {
            const QString message = QString::fromUtf8(error->message);
            g_error_free(error);
            return { QStringLiteral("<spawn failed: %1>").arg(message) };
        }
        return recordedCall();
    }

    // Thunar: %f / %F replaced by the shell-quoted paths, "%%" by "%", then /bin/sh -c.
    QStringList runAsThunar(const QString &command, const QStringList &paths)
    {
        QString expanded;
        // Quotes for the shell: the file name it's two.md becomes 'it'\''s two.md', which /bin/sh
        // reads back as one word.
        const auto quote = [](const QString &path) { return fromGlib(g_shell_quote(path.toUtf8().constData())); };
        // A '%' that is the last character has no code after it and is copied as it is.
        for (qsizetype i = 0; i < command.size(); ++i) {
            if (command.at(i) != QLatin1Char('%') || i + 1 == command.size()) {
                expanded += command.at(i);
                continue;
            }
            // Steps over the code character, so it is not looked at again. That makes "%%f" come
            // out as the text "%f": the first two characters give one '%', and the 'f' is then
            // copied as ordinary text, not taken for a file token. An unknown code is dropped
            // together with its '%'.
            const QChar code = command.at(++i);
            if (code == QLatin1Char('f')) {
                expanded += quote(paths.value(0));
            } else if (code == QLatin1Char('F')) {
                QStringList all;
                for (const QString &path : paths)
                    all << quote(path);
                expanded += all.join(QLatin1Char(' '));
            } else if (code == QLatin1Char('%')) {
                expanded += QLatin1Char('%');
            }
        }
        QProcess shell;
        // Unlike the Nemo run this one goes through a real shell, so a program path such as "$HOME
        // and $(id)" survives just when the written command quotes it properly.
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), expanded });
        if (!shell.waitForFinished(20000))
            return { QStringLiteral("<sh did not finish>") };
        return recordedCall();
    }

    // Reads the command from the file on disk with the XML escapes undone, as Thunar would get it.
    // The result is an empty string when no action has this id.
    QString ucaCommand(const QString &id)
    {
        QXmlStreamReader reader(TestEnvironment::readFile(uca()));
        QString currentId;
        QString command;
        while (!reader.atEnd()) {
            reader.readNext();
            // Cleared at each new action, so one without an id or a command cannot inherit those
            // of the action before it.
            if (reader.isStartElement() && reader.name() == QLatin1String("action")) {
                currentId.clear();
                command.clear();
            } else if (reader.isStartElement() && reader.name() == QLatin1String("unique-id")) {
                currentId = reader.readElementText();
            } else if (reader.isStartElement() && reader.name() == QLatin1String("command")) {
                command = reader.readElementText();
            } else if (reader.isEndElement() && reader.name() == QLatin1String("action") && currentId == id) {
                // Compared at the closing tag and not at the unique-id, because the two elements
                // may come in either order within an action.
                return command;
            }
        }
        return QString();
    }

    // Rows shared by the three run tests, so that the quoting of each file manager faces the same
    // folder names. Each name holds characters that mean something to a shell, to the Exec rules,
    // to a key file or to a file manager's tokens; a ';', for example, separates list items in a
    // key file.
    void programPaths()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("bin");
        QTest::newRow("space") << QStringLiteral("my programs");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
        QTest::newRow("single quote") << QStringLiteral("it's");
        QTest::newRow("dollar") << QStringLiteral("$HOME and $(id)");
        QTest::newRow("backtick") << QStringLiteral("a`id`b");
        QTest::newRow("backslash") << QStringLiteral("back\\slash");
        QTest::newRow("semicolon and ampersand") << QStringLiteral("a;b&c");
        QTest::newRow("percent") << QStringLiteral("100% sure %f");
        QTest::newRow("glob and tilde") << QStringLiteral("~[ab]*?");
        QTest::newRow("non-ASCII") << QStringLiteral("Programación");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked before anything else because init() deletes folders below dataHome() and
        // configHome(). When a check fails in initTestCase, Qt Test does not go on to the test
        // functions.
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(m_scratch.isValid());
        // No system uca.xml of this machine's Thunar leaks in; one test brings its own.
        QVERIFY(QDir().mkpath(m_scratch.filePath(QStringLiteral("no-system-config"))));
        // Set for the whole process. A test that needs other values has to put this one back
        // itself, since init() resets XDG_DATA_DIRS but not this variable.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_scratch.filePath(QStringLiteral("no-system-config"))));
        // Nor the Dolphin and Nemo entries of an installed package; the tests that need some
        // bring their own (packageFolder()).
        QVERIFY(QDir().mkpath(m_scratch.filePath(QStringLiteral("no-system-data"))));
        m_argvFile = m_scratch.filePath(QStringLiteral("argv"));
        // The recorder has no other way to know where to write: its arguments are what is being
        // tested. The launchers pass the environment on to it.
        qputenv("PN_ARGV_FILE", QFile::encodeName(m_argvFile));
        m_program = makeRecorder(QStringLiteral("bin"));
        QVERIFY(!m_program.isEmpty());
        m_target = m_scratch.filePath(QStringLiteral("target folder"));
        QVERIFY(QDir().mkpath(m_target));
        // The blank in the folder name and the apostrophe in the second file test the quoting of
        // the selected paths, independently of the quoting of the program path.
        m_files = QStringList { m_target + QStringLiteral("/one.txt"), m_target + QStringLiteral("/it's two.md") };
        for (const QString &file : std::as_const(m_files))
            QVERIFY(!TestEnvironment::writeFile(file, "x").isEmpty());
    }

    void init()
    {
        // packageEntriesAndTheUsers points this at the package folder and leaves it so. Resetting
        // it here works even when that test stops early at a failed check.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_scratch.filePath(QStringLiteral("no-system-data"))));
        QDir(packageFolder()).removeRecursively();
        QDir(dataHome() + QStringLiteral("/kio")).removeRecursively();
        QDir(dataHome() + QStringLiteral("/nemo")).removeRecursively();
        QDir(configHome() + QStringLiteral("/Thunar")).removeRecursively();
        QFile::remove(m_argvFile);
    }

    void dolphinRunsTheProgram_data() { programPaths(); }
    void dolphinRunsTheProgram()
    {
        QFETCH(QString, folder);
        // The program has to be there before install is called, because install refuses a path
        // where no program exists.
        const QString program = makeRecorder(folder);
        QString error;
        QVERIFY2(Integrations::install(FileManager::Dolphin, program, &error), qPrintable(error));

        // The first recorded line is the script's own $0, so the comparison covers the program
        // path after all unquoting as well as the verb and the paths. Folders go to "create" and
        // files to "add-as-template".
        QCOMPARE(launchAsDesktopEntry(execLineOf(dolphinCreate()), { m_target }),
            (QStringList { program, QStringLiteral("create"), m_target }));
        QCOMPARE(launchAsDesktopEntry(execLineOf(dolphinAdd()), m_files),
            QStringList({ program, QStringLiteral("add-as-template") }) + m_files);
    }

    void nemoRunsTheProgram_data() { programPaths(); }
    void nemoRunsTheProgram()
    {
        QFETCH(QString, folder);
        const QString program = makeRecorder(folder);
        QString error;
        const bool installed = Integrations::install(FileManager::Nemo, program, &error);
        // True for the "percent" row. The scratch path itself is assumed to hold no '%'.
        if (program.contains(QLatin1Char('%'))) {
            // Nemo would take the '%' for one of its tokens; refused, and nothing written.
            QVERIFY(!installed);
            QVERIFY2(error.contains(QLatin1Char('%')), qPrintable(error));
            QVERIFY(!QFileInfo::exists(nemoCreate()));
            QVERIFY(!QFileInfo::exists(nemoAdd()));
            return;
        }
        QVERIFY2(installed, qPrintable(error));

        const KeyFile create(nemoCreate());
        const KeyFile add(nemoAdd());
        QVERIFY(create.loaded && add.loaded);
        // KeyFile has already undone the key-file escapes, so runAsNemo gets the line with the
        // shell quoting left. No paths are passed because the background item gets the open folder
        // through %P.
        QCOMPARE(runAsNemo(create.value("Nemo Action", "Exec"), {}, m_target),
            (QStringList { program, QStringLiteral("create"), m_target }));
        QCOMPARE(runAsNemo(add.value("Nemo Action", "Exec"), m_files, m_target),
            QStringList({ program, QStringLiteral("add-as-template") }) + m_files);
        // Nemo hides the items once the program is gone.
        QCOMPARE(create.list("Nemo Action", "Dependencies"), QStringList { program });
        // The path must come back as one list item. For the folder "a;b&c" that needs an escaped
        // semicolon in the file, otherwise the list would break into two useless paths.
        QCOMPARE(add.list("Nemo Action", "Dependencies"), QStringList { program });
    }

    void thunarRunsTheProgram_data() { programPaths(); }
    void thunarRunsTheProgram()
    {
        QFETCH(QString, folder);
        const QString program = makeRecorder(folder);
        QString error;
        QVERIFY2(Integrations::install(FileManager::Thunar, program, &error), qPrintable(error));
        // The command is read below with Qt's XML reader, so this separate check is what shows
        // that GLib's stricter or looser view of the same bytes agrees.
        QVERIFY(glibMarkupAccepts(TestEnvironment::readFile(uca())));

        // The '&' in a folder name has to pass three layers: escaped for XML, quoted for the shell
        // and left alone by the token replacement. ucaCommand undoes the first and runAsThunar the
        // other two.
        QCOMPARE(runAsThunar(ucaCommand(thunarCreateId), { m_target }),
            (QStringList { program, QStringLiteral("create"), m_target }));
        QCOMPARE(runAsThunar(ucaCommand(thunarAddId), m_files),
            QStringList({ program, QStringLiteral("add-as-template") }) + m_files);
    }

    void dolphinEntries()
    {
        QString error;
        QVERIFY2(Integrations::install(FileManager::Dolphin, m_program, &error), qPrintable(error));
        for (const QString &path : { dolphinCreate(), dolphinAdd() }) {
            // KIO runs service menus from the user's folders only when they are executable.
            QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path));
            const KeyFile entry(path);
            QVERIFY(entry.loaded);
            QCOMPARE(entry.value("Desktop Entry", "Type"), QStringLiteral("Service"));
            QVERIFY(entry.list("Desktop Entry", "X-KDE-ServiceTypes").contains(QStringLiteral("KonqPopupMenu/Plugin")));
            QCOMPARE(entry.value("Desktop Entry", "X-KDE-Protocols"), QStringLiteral("file"));
            QCOMPARE(entry.value("Desktop Entry", "X-KDE-Priority"), QStringLiteral("TopLevel"));
        }
        const KeyFile create(dolphinCreate());
        QCOMPARE(create.list("Desktop Entry", "MimeType"), QStringList { QStringLiteral("inode/directory") });
        // The name listed here has to match the group name "Desktop Action papernestCreateNewFile"
        // read below; an action listed without its group would have no name and no command.
        QCOMPARE(create.list("Desktop Entry", "Actions"), QStringList { QStringLiteral("papernestCreateNewFile") });
        QCOMPARE(create.value("Desktop Action papernestCreateNewFile", "Name"), QStringLiteral("Papernest..."));
        QCOMPARE(create.value("Desktop Action papernestCreateNewFile", "Icon"), QStringLiteral("papernest"));

        const KeyFile add(dolphinAdd());
        QCOMPARE(add.list("Desktop Entry", "MimeType"), QStringList { QStringLiteral("all/allfiles") });
        QCOMPARE(add.list("Desktop Entry", "Actions"), QStringList { QStringLiteral("papernestAddAsTemplate") });
        QCOMPARE(add.value("Desktop Action papernestAddAsTemplate", "Name"), QStringLiteral("Add as Template"));
        QCOMPARE(
            add.value("Desktop Action papernestAddAsTemplate", "Name[es]"), QStringLiteral("Añadir como plantilla"));
        QCOMPARE(add.value("Desktop Action papernestAddAsTemplate", "Icon"), QStringLiteral("papernest"));
    }

    void nemoEntries()
    {
        QString error;
        QVERIFY2(Integrations::install(FileManager::Nemo, m_program, &error), qPrintable(error));
        const KeyFile create(nemoCreate());
        QCOMPARE(create.value("Nemo Action", "Name"), QStringLiteral("Papernest..."));
        QCOMPARE(create.value("Nemo Action", "Selection"), QStringLiteral("none"));
        QCOMPARE(create.list("Nemo Action", "Extensions"), QStringList { QStringLiteral("any") });
        // The token stands bare at the end of the line. Nemo adds the quotes itself because of
        // Quote=double, checked below, so quotes in the line as well would end up doubled.
        QVERIFY(create.value("Nemo Action", "Exec").endsWith(QLatin1String(" create %P")));
        // Local folders only: no item in trash:///, network places, archives.
        QCOMPARE(create.value("Nemo Action", "UriScheme"), QStringLiteral("file"));
        QCOMPARE(create.value("Nemo Action", "Quote"), QStringLiteral("double"));
        QCOMPARE(create.value("Nemo Action", "Icon-Name"), QStringLiteral("papernest"));

        const KeyFile add(nemoAdd());
        QCOMPARE(add.value("Nemo Action", "Name"), QStringLiteral("Add as Template"));
        QCOMPARE(add.value("Nemo Action", "Name[es]"), QStringLiteral("Añadir como plantilla"));
        QCOMPARE(add.value("Nemo Action", "Selection"), QStringLiteral("notnone"));
        // "notnone" asks for a selection and "nodirs" keeps folders out of it, so the item is for
        // files alone, like the Dolphin entry for all/allfiles.
        QCOMPARE(add.list("Nemo Action", "Extensions"), QStringList { QStringLiteral("nodirs") });
        QVERIFY(add.value("Nemo Action", "Exec").endsWith(QLatin1String(" add-as-template %F")));
        QCOMPARE(add.value("Nemo Action", "Quote"), QStringLiteral("double"));
        QCOMPARE(add.value("Nemo Action", "UriScheme"), QStringLiteral("file"));
    }

    void thunarActions()
    {
        QString error;
        QVERIFY2(Integrations::install(FileManager::Thunar, m_program, &error), qPrintable(error));
        const Uca after = readUca(TestEnvironment::readFile(uca()));
        QVERIFY(after.ok);
        // Also fixes the order, create before add, and shows that a file made from nothing holds
        // no other action.
        QCOMPARE(after.ids, (QStringList { thunarCreateId, thunarAddId }));
        // The background item: directories only (Thunar hands it the open folder), one path.
        const QString create = after.action(thunarCreateId);
        // The blank in "<name >" and the square brackets come from the flattening in readUca and
        // are not in the file.
        QVERIFY2(create.contains(QLatin1String("<name >[Papernest...]</name>")), qPrintable(create));
        QVERIFY(create.contains(QLatin1String("<directories ></directories>")));
        // One search covers all the file types, since a flattened <audio-files/> or <text-files/>
        // contains "-files " with the blank that readUca puts after the name.
        QVERIFY(!create.contains(QLatin1String("-files ")));
        QVERIFY(ucaCommand(thunarCreateId).endsWith(QLatin1String(" create %f")));
        // The selection item: every kind of file, no folders, all selected paths.
        const QString add = after.action(thunarAddId);
        QVERIFY(add.contains(QLatin1String("<name >[Add as Template]</name>")));
        QVERIFY(add.contains(QStringLiteral("<name xml:lang=es>[Añadir como plantilla]</name>")));
        // Checked one by one so that a failure names the missing type. arg() fills both places of
        // %1, which gives for example "<audio-files ></audio-files>".
        for (const char *type : { "audio-files", "image-files", "other-files", "text-files", "video-files" })
            QVERIFY2(add.contains(QStringLiteral("<%1 ></%1>").arg(QLatin1String(type))), type);
        QVERIFY(!add.contains(QLatin1String("<directories")));
        QVERIFY(ucaCommand(thunarAddId).endsWith(QLatin1String(" add-as-template %F")));
    }

    void thunarKeepsTheUsersActions()
    {
        QVERIFY(!TestEnvironment::writeFile(uca(), userUca).isEmpty());
        const Uca before = readUca(userUca);
        QVERIFY(before.ok);
        // Guards the comparisons that follow: if readUca found nothing in the sample, two empty
        // lists would compare equal and the test would prove nothing.
        QCOMPARE(before.actions.size(), 2);
        QString error;

        QVERIFY2(Integrations::install(FileManager::Thunar, m_program, &error), qPrintable(error));
        const QByteArray installed = TestEnvironment::readFile(uca());
        QVERIFY(glibMarkupAccepts(installed));
        const Uca after = readUca(installed);
        // Taking out the two added actions must leave exactly what was there before, in the same
        // order and with comments and translations included.
        QCOMPARE(after.withoutIds({ thunarCreateId, thunarAddId }), before.actions);
        QCOMPARE(after.outside, before.outside);
        QCOMPARE(after.count(thunarCreateId), 1);
        QCOMPARE(after.count(thunarAddId), 1);

        // Again: nothing doubles, nothing moves.
        QVERIFY2(Integrations::install(FileManager::Thunar, m_program, &error), qPrintable(error));
        // Compared as bytes and not through readUca, so a second install may not even change the
        // whitespace.
        QCOMPARE(TestEnvironment::readFile(uca()), installed);

        // Another program: ours change in place, theirs stay.
        const QString other = makeRecorder(QStringLiteral("other bin"));
        QVERIFY2(Integrations::install(FileManager::Thunar, other, &error), qPrintable(error));
        const Uca moved = readUca(TestEnvironment::readFile(uca()));
        // The same ids in the same order mean that the two actions were updated where they stand,
        // not removed and appended again.
        QCOMPARE(moved.ids, after.ids);
        QVERIFY(ucaCommand(thunarCreateId).contains(other));
        QCOMPARE(moved.withoutIds({ thunarCreateId, thunarAddId }), before.actions);

        // After the removal the user's part is compared in content and not byte for byte, because
        // CDATA and escapes may be written differently. The next test checks the exact layout with
        // a simpler file.
        QVERIFY2(Integrations::remove(FileManager::Thunar, &error), qPrintable(error));
        const Uca removed = readUca(TestEnvironment::readFile(uca()));
        QCOMPARE(removed.actions, before.actions);
        QCOMPARE(removed.outside, before.outside);
    }

    // A file as Thunar itself writes it comes back byte for byte once ours are removed.
    void thunarRemoveRestoresThunarsLayout()
    {
        const QByteArray thunarWritten
            = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<actions>\n"
              "<action>\n"
              "\t<icon>utilities-terminal</icon>\n"
              "\t<name>Open Terminal Here</name>\n"
              "\t<submenu></submenu>\n"
              "\t<unique-id>1700000000000000-1</unique-id>\n"
              "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
              "\t<description>Terminal &amp; more</description>\n"
              "\t<range></range>\n"
              "\t<patterns>*</patterns>\n"
              "\t<startup-notify/>\n"
              "\t<directories/>\n"
              "</action>\n"
              "</actions>\n";
        QVERIFY(!TestEnvironment::writeFile(uca(), thunarWritten).isEmpty());
        QString error;
        QVERIFY2(Integrations::install(FileManager::Thunar, m_program, &error), qPrintable(error));
        QVERIFY2(Integrations::remove(FileManager::Thunar, &error), qPrintable(error));
        // A byte comparison also catches what readUca ignores, such as lost tabs or an extra blank
        // line where the two actions had been. The replacements below work on a copy, because
        // QByteArray::replace changes the array it is called on.
        const QByteArray back = TestEnvironment::readFile(uca());
        // Empty elements may come back as <submenu/>; that is the only difference allowed.
        QCOMPARE(QByteArray(back).replace("<submenu/>", "<submenu></submenu>").replace("<range/>", "<range></range>"),
            thunarWritten);
    }

    void thunarCollapsesCopiesOfOurs()
    {
        QByteArray doubled = userUca;
        // A stale copy written in another style: all on one line, with an old name, and with a
        // command for a program that no longer exists.
        const QByteArray ours = "<action><name>old</name><unique-id>" + thunarCreateId.toUtf8()
            + "</unique-id><command>gone create %f</command><directories/></action>\n";
        // The closing tag occurs once in the sample, so this puts two copies with the same id
        // after the user's two actions. The file starts with four actions and has to end with
        // four: the user's two, one create and one add.
        doubled.replace("</actions>", ours + ours + "</actions>");
        QVERIFY(!TestEnvironment::writeFile(uca(), doubled).isEmpty());
        QString error;
        QVERIFY2(Integrations::install(FileManager::Thunar, m_program, &error), qPrintable(error));
        const Uca after = readUca(TestEnvironment::readFile(uca()));
        QCOMPARE(after.count(thunarCreateId), 1);
        QCOMPARE(after.count(thunarAddId), 1);
        QCOMPARE(after.withoutIds({ thunarCreateId, thunarAddId }), readUca(userUca).actions);
        // Shows that the copy that was kept was also brought up to date: the old command does not
        // run m_program, and an entry for another program counts as Outdated.
        QCOMPARE(Integrations::state(FileManager::Thunar, m_program), State::Installed);
    }

    // Thunar reads the system uca.xml until the user has one: taking it over keeps its actions.
    void thunarStartsFromTheSystemActions()
    {
        const QString systemFolder = m_scratch.filePath(QStringLiteral("xdg"));
        const QString systemUca = TestEnvironment::writeFile(systemFolder + QStringLiteral("/Thunar/uca.xml"), userUca);
        QVERIFY(!systemUca.isEmpty());
        const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemFolder));
        QString error;
        const bool installed = Integrations::install(FileManager::Thunar, m_program, &error);
        // Put back before the result is checked, because a failing QVERIFY2 leaves the function at
        // once and the later tests would then start from this system file.
        qputenv("XDG_CONFIG_DIRS", saved);
        QVERIFY2(installed, qPrintable(error));

        const Uca after = readUca(TestEnvironment::readFile(uca()));
        QCOMPARE(after.withoutIds({ thunarCreateId, thunarAddId }), readUca(userUca).actions);
        QCOMPARE(after.count(thunarCreateId), 1);
        // The system file is a source to copy from; taking over its actions must not write to it.
        QCOMPARE(TestEnvironment::readFile(systemUca), userUca);
    }

    void thunarLeavesAnUnreadableFileAlone()
    {
        // Breaks off inside a name, so the parse fails although the start of the file is fine.
        // Writing out just what was read would destroy the user's other actions.
        const QByteArray broken = "<?xml version=\"1.0\"?>\n<actions>\n<action><name>half";
        QVERIFY(!TestEnvironment::writeFile(uca(), broken).isEmpty());
        QString error;
        QVERIFY(!Integrations::install(FileManager::Thunar, m_program, &error));
        QVERIFY2(error.contains(uca()), qPrintable(error));
        // Removing needs the same rewrite of the file as installing, so it has to refuse a file it
        // can't parse as well.
        QVERIFY(!Integrations::remove(FileManager::Thunar, &error));
        QCOMPARE(TestEnvironment::readFile(uca()), broken);
    }

    void removingWhatIsNotThereIsFine()
    {
        QString error;
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar })
            QVERIFY2(Integrations::remove(fileManager, &error), qPrintable(error));
        // Removing nothing must not create an empty uca.xml either, because Thunar would then read
        // that one instead of the system's actions.
        QVERIFY(!QFileInfo::exists(uca()));
    }

    void installNeedsAnExecutableProgram()
    {
        QString error;
        const QString missing = m_scratch.filePath(QStringLiteral("nowhere/papernest-fm-action"));
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar }) {
            QVERIFY(!Integrations::install(fileManager, missing, &error));
            // The message has to name the path, so that the user can see which program was looked
            // for.
            QVERIFY2(error.contains(missing), qPrintable(error));
        }
        // The refusal must come before the first write; otherwise the menus would hold items that
        // start nothing.
        QVERIFY(!QFileInfo::exists(dolphinCreate()));
        QVERIFY(!QFileInfo::exists(nemoCreate()));
        QVERIFY(!QFileInfo::exists(uca()));
    }

    void statusFollowsTheFiles()
    {
        // Only thunar and nemo on PATH.
        const QString bin = m_scratch.filePath(QStringLiteral("path-bin"));
        for (const char *name : { "thunar", "nemo" }) {
            const QString path
                = TestEnvironment::writeFile(bin + QLatin1Char('/') + QLatin1String(name), "#!/bin/sh\n");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
        // PATH is replaced and not extended, so that a Dolphin or Nautilus installed on the test
        // machine is not found and the expected answers are the same everywhere.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin));
        // Finds the report line of one file manager and splits it at the tabs: 0 is the name, 1
        // whether it was found, 2 the state and 3 the files. A missing line gives an empty list,
        // on which value() returns an empty string instead of crashing.
        const auto columns = [this](const QString &name) {
            for (const QString &line : Integrations::statusReport(m_program).split(QLatin1Char('\n'))) {
                if (line.startsWith(name + QLatin1Char('\t')))
                    return line.split(QLatin1Char('\t'));
            }
            return QStringList();
        };
        const QStringList before
            = { columns(QStringLiteral("nautilus")).value(1), columns(QStringLiteral("dolphin")).value(1),
                  columns(QStringLiteral("nemo")).value(1), columns(QStringLiteral("thunar")).value(1) };
        // Collected while the short PATH is in force. The comparisons come after PATH is restored,
        // so a failing one can't leave the later tests without their programs.
        const QStringList thunarBefore = columns(QStringLiteral("thunar"));
        qputenv("PATH", savedPath);
        QCOMPARE(before,
            (QStringList { QStringLiteral("not found"), QStringLiteral("not found"), QStringLiteral("found"),
                QStringLiteral("found") }));
        QCOMPARE(thunarBefore.value(2), QStringLiteral("not installed"));
        QCOMPARE(thunarBefore.value(3), uca());

        QString error;
        // Takes each file manager through the same three states. The second argument of state() is
        // what counts: with the files unchanged, m_program gives Installed and another path gives
        // Outdated.
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar }) {
            QCOMPARE(Integrations::state(fileManager, m_program), State::NotInstalled);
            QVERIFY2(Integrations::install(fileManager, m_program, &error), qPrintable(error));
            QCOMPARE(Integrations::state(fileManager, m_program), State::Installed);
            // Entries that run another program than this one need a fresh install.
            QCOMPARE(Integrations::state(fileManager, m_scratch.filePath(QStringLiteral("moved/papernest-fm-action"))),
                State::Outdated);
        }
        QCOMPARE(columns(QStringLiteral("dolphin")).value(2), QStringLiteral("installed"));

        // A file changed or lost by hand.
        QVERIFY(!TestEnvironment::writeFile(dolphinAdd(), "[Desktop Entry]\nType=Service\n").isEmpty());
        // The create entry is still intact here, so one wrong file of the pair is enough for
        // Outdated. The same holds below for Nemo, where one file is gone.
        QCOMPARE(Integrations::state(FileManager::Dolphin, m_program), State::Outdated);
        QVERIFY(QFile::remove(nemoAdd()));
        QCOMPARE(Integrations::state(FileManager::Nemo, m_program), State::Outdated);
        QVERIFY(QFile::setPermissions(dolphinCreate(), QFile::ReadOwner | QFile::WriteOwner));
        // Install runs over an add entry that was cut short and a create entry without its
        // executable bit; afterwards state() must report Installed again.
        QVERIFY(Integrations::install(FileManager::Dolphin, m_program, &error));
        QCOMPARE(Integrations::state(FileManager::Dolphin, m_program), State::Installed);

        // Nemo enters this loop with one of its two files already missing, so remove has to cope
        // with half an installation too.
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar }) {
            QVERIFY2(Integrations::remove(fileManager, &error), qPrintable(error));
            QCOMPARE(Integrations::state(fileManager, m_program), State::NotInstalled);
        }
    }

    // The package's files come from the same writer as the user's: byte for byte the same, but
    // read-only and not executable (KIO trusts its system folders without that bit).
    void packageEntriesAreTheUsers_data()
    {
        QTest::addColumn<FileManager>("fileManager");
        QTest::newRow("dolphin") << FileManager::Dolphin;
        QTest::newRow("nemo") << FileManager::Nemo;
    }
    void packageEntriesAreTheUsers()
    {
        QFETCH(FileManager, fileManager);
        QString error;
        QVERIFY2(Integrations::writeSystemEntries(fileManager, packageFolder(), m_program, &error), qPrintable(error));
        QVERIFY2(Integrations::install(fileManager, m_program, &error), qPrintable(error));
        const QStringList user = Integrations::files(fileManager);
        QCOMPARE(user.size(), 2);
        // QFile::permissions also sets flags for the current user, which depend on who runs the
        // test. The mask keeps owner, group and others, and the result is compared with mode 0644.
        const QFileDevice::Permissions mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &path : user) {
            // The place below the data folder is the same in both trees:
            // kio/servicemenus/papernest.desktop in the user's folder corresponds to
            // package/share/kio/servicemenus/papernest.desktop.
            const QString packaged = packageFolder() + QLatin1Char('/') + QDir(dataHome()).relativeFilePath(path);
            QVERIFY2(QFileInfo(packaged).isFile(), qPrintable(packaged));
            QCOMPARE(TestEnvironment::readFile(packaged), TestEnvironment::readFile(path));
            QCOMPARE(QFile::permissions(packaged) & mask,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
    }

    void packageEntriesRefuse()
    {
        QString error;
        // Thunar has its actions in one shared uca.xml and not in files of their own, so there is
        // nothing a package could add. Nautilus is refused by the command as well, see
        // commandExitCodes_data.
        QVERIFY(!Integrations::writeSystemEntries(FileManager::Thunar, packageFolder(), m_program, &error));
        QVERIFY(!Integrations::writeSystemEntries(FileManager::Nautilus, packageFolder(), m_program, &error));
        // The entries run the program from anywhere: it must be absolute.
        QVERIFY(!Integrations::writeSystemEntries(
            FileManager::Dolphin, packageFolder(), QStringLiteral("bin/papernest-fm-action"), &error));
        QVERIFY2(error.contains(QLatin1String("bin/papernest-fm-action")), qPrintable(error));
        // This path is absolute, so the '%' is the reason for the refusal: Nemo would take it for
        // a token, just as in a user's entry.
        QVERIFY(!Integrations::writeSystemEntries(
            FileManager::Nemo, packageFolder(), QStringLiteral("/opt/100%/papernest-fm-action"), &error));
        // init() removed the folder before this test, so its absence shows that none of the four
        // refused calls created even a directory.
        QVERIFY(!QFileInfo::exists(packageFolder()));
    }

    // With the package's entries in a system folder: Nemo lists every file of every folder (a
    // user's copy would be a second item), KIO only the first of each name (the user's wins).
    void packageEntriesAndTheUsers_data()
    {
        // The columns give the setup, the state it leads to, and what install makes of it. In the
        // last row the package runs another program and the user has no entries: install writes
        // the user's own, which KIO prefers, so the state goes from SystemWide to Installed. For
        // Nemo install does the opposite and takes the user's files away, since they would show up
        // as second items.
        QTest::addColumn<FileManager>("fileManager");
        QTest::addColumn<bool>("packageRunsThisProgram");
        QTest::addColumn<bool>("userHadEntries");
        QTest::addColumn<State>("stateBefore");
        QTest::addColumn<bool>("userEntriesAfter");
        QTest::addColumn<State>("stateAfter");
        QTest::newRow("nemo, package only")
            << FileManager::Nemo << true << false << State::SystemWide << false << State::SystemWide;
        QTest::newRow("nemo, the user's beside")
            << FileManager::Nemo << true << true << State::Outdated << false << State::SystemWide;
        QTest::newRow("nemo, package runs another program")
            << FileManager::Nemo << false << true << State::Outdated << false << State::SystemWide;
        QTest::newRow("dolphin, package only")
            << FileManager::Dolphin << true << false << State::SystemWide << false << State::SystemWide;
        QTest::newRow("dolphin, the same as the user's")
            << FileManager::Dolphin << true << true << State::Installed << false << State::SystemWide;
        QTest::newRow("dolphin, package runs another program")
            << FileManager::Dolphin << false << false << State::SystemWide << true << State::Installed;
    }
    void packageEntriesAndTheUsers()
    {
        QFETCH(FileManager, fileManager);
        QFETCH(bool, packageRunsThisProgram);
        QFETCH(bool, userHadEntries);
        QFETCH(State, stateBefore);
        QFETCH(bool, userEntriesAfter);
        QFETCH(State, stateAfter);
        QString error;
        // Has to happen before XDG_DATA_DIRS names the package folder. With the package already
        // visible, install would leave no user entries for Nemo, and the "beside" row could not be
        // set up.
        if (userHadEntries)
            QVERIFY2(Integrations::install(fileManager, m_program, &error), qPrintable(error));
        const QString packaged = packageRunsThisProgram ? m_program : QStringLiteral("/usr/bin/papernest-fm-action");
        QVERIFY2(Integrations::writeSystemEntries(fileManager, packageFolder(), packaged, &error), qPrintable(error));
        // From here on the package entries count. systemFiles() must see both, which the next line
        // checks before the states are compared.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(packageFolder()));
        QCOMPARE(Integrations::systemFiles(fileManager).size(), 2);
        QCOMPARE(Integrations::state(fileManager, m_program), stateBefore);

        QVERIFY2(Integrations::install(fileManager, m_program, &error), qPrintable(error));
        // Both files must share one fate; a user's copy of just one of them would mix the two
        // sets.
        for (const QString &path : Integrations::files(fileManager))
            QCOMPARE(QFileInfo::exists(path), userEntriesAfter);
        QCOMPARE(Integrations::state(fileManager, m_program), stateAfter);
        const QString name = fileManager == FileManager::Nemo ? QStringLiteral("nemo") : QStringLiteral("dolphin");
        QStringList line;
        for (const QString &text : Integrations::statusReport(m_program).split(QLatin1Char('\n'))) {
            if (text.startsWith(name + QLatin1Char('\t')))
                line = text.split(QLatin1Char('\t'));
        }
        QCOMPARE(line.value(2),
            stateAfter == State::SystemWide ? QStringLiteral("installed system-wide") : QStringLiteral("installed"));
        // The last column names the files that really serve, joined by a comma and a blank: the
        // package's when the state is SystemWide, the user's otherwise.
        QCOMPARE(line.value(3),
            (stateAfter == State::SystemWide ? Integrations::systemFiles(fileManager)
                                             : Integrations::files(fileManager))
                .join(QStringLiteral(", ")));

        // remove takes only the user's; the package's stay and serve.
        QVERIFY2(Integrations::remove(fileManager, &error), qPrintable(error));
        // Holds for the row where the user's entries had taken precedence as well: once they are
        // gone, the package's come forward again.
        QCOMPARE(Integrations::state(fileManager, m_program), State::SystemWide);
        QCOMPARE(Integrations::systemFiles(fileManager).size(), 2);
    }

    void commandExitCodes_data()
    {
        // Code 2 stands for a command line that is not understood, 1 for a request that is
        // understood but can't be carried out, and 0 for success. Names are accepted in other
        // capitalisation, as "Dolphin" shows, and no names at all means all the file managers.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing") << QStringList() << 2;
        QTest::newRow("unknown verb") << QStringList { QStringLiteral("enable") } << 2;
        QTest::newRow("unknown file manager")
            << QStringList { QStringLiteral("install"), QStringLiteral("finder") } << 2;
        QTest::newRow("status with arguments")
            << QStringList { QStringLiteral("status"), QStringLiteral("thunar") } << 2;
        QTest::newRow("install nautilus") << QStringList { QStringLiteral("install"), QStringLiteral("nautilus") } << 1;
        QTest::newRow("remove nautilus") << QStringList { QStringLiteral("remove"), QStringLiteral("Nautilus") } << 1;
        QTest::newRow("status") << QStringList { QStringLiteral("status") } << 0;
        QTest::newRow("install some") << QStringList { QStringLiteral("install"), QStringLiteral("thunar"),
            QStringLiteral("Dolphin") }
                                      << 0;
        QTest::newRow("remove all") << QStringList { QStringLiteral("remove") } << 0;
    }

    void commandExitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        // Calls the command in this process, so it sees the sealed folders and the environment set
        // in initTestCase.
        QCOMPARE(integrateCommand(arguments), code);
    }

    // Thunar reads uca.xml only at its start: the command says so, and quits the running Thunar
    // only when asked to. A stand-in `thunar` on PATH records how it was called.
    void thunarRestartOnlyWhenAsked_data()
    {
        QTest::addColumn<QList<QStringList>>("runs"); // papernest-cli integrate ..., in turn
        QTest::addColumn<bool>("thunarFails");
        QTest::addColumn<int>("lastCode");
        QTest::addColumn<QStringList>("thunarCalls"); // "-q" once per quit
        QTest::addColumn<bool>("lastTells"); // the last run's output says a restart is needed
        const QString install = QStringLiteral("install");
        const QString remove = QStringLiteral("remove");
        const QString restart = QStringLiteral("--restart-thunar");
        const QString thunar = QStringLiteral("thunar");
        const QString dolphin = QStringLiteral("dolphin");
        QTest::newRow("install tells, quits nothing")
            << QList<QStringList> { { install } } << false << 0 << QStringList() << true;
        QTest::newRow("install thunar tells") << QList<QStringList> { { install, thunar } } << false << 0
                                              << QStringList() << true;
        QTest::newRow("remove tells") << QList<QStringList> { { install, thunar }, { remove, thunar } } << false
                                      << 0 << QStringList() << true;
        // The second install finds the file already as it should be, so there is nothing a restart
        // would bring and no hint is printed.
        QTest::newRow("nothing changed, nothing told")
            << QList<QStringList> { { install, thunar }, { install, thunar } } << false << 0 << QStringList()
            << false;
        QTest::newRow("dolphin alone tells nothing of Thunar")
            << QList<QStringList> { { install, dolphin } } << false << 0 << QStringList() << false;
        QTest::newRow("install --restart-thunar quits it")
            << QList<QStringList> { { install, restart } } << false << 0 << QStringList { QStringLiteral("-q") }
            << false;
        QTest::newRow("option after the names") << QList<QStringList> { { install, thunar, restart } } << false << 0
                                                << QStringList { QStringLiteral("-q") } << false;
        QTest::newRow("remove --restart-thunar quits it")
            << QList<QStringList> { { install, thunar }, { remove, restart, thunar } } << false << 0
            << QStringList { QStringLiteral("-q") } << false;
        // The hint is not expected here although Thunar still runs with the old actions: the error
        // output reports the failed quit instead.
        QTest::newRow("a failed quit is an error")
            << QList<QStringList> { { install, restart, thunar } } << true << 1 << QStringList { QStringLiteral("-q") }
            << false;
        QTest::newRow("no restart without Thunar among the names")
            << QList<QStringList> { { install, restart, dolphin } } << false << 0 << QStringList() << false;
    }

    void thunarRestartOnlyWhenAsked()
    {
        QFETCH(QList<QStringList>, runs);
        QFETCH(bool, thunarFails);
        QFETCH(int, lastCode);
        QFETCH(QStringList, thunarCalls);
        QFETCH(bool, lastTells);
        const QString bin = m_scratch.filePath(QStringLiteral("fake thunar"));
        const QString calls = m_scratch.filePath(QStringLiteral("thunar calls"));
        QFile::remove(calls);
        // Adds one line per call, holding the arguments joined by blanks, so two quits would show
        // as two lines. The exit code 3 plays a Thunar that could not be told to quit.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$PN_THUNAR_CALLS\"\nexit "
            + QByteArray(thunarFails ? "3" : "0") + "\n";
        QVERIFY(!TestEnvironment::writeFile(bin + QStringLiteral("/thunar"), script).isEmpty());
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/thunar"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("PN_THUNAR_CALLS"), calls);
        int code = -1;
        QString out;
        QString err;
        for (const QStringList &arguments : std::as_const(runs)) {
            QFile::remove(calls); // only the last run's calls count
            QProcess cli;
            cli.setProcessEnvironment(environment);
            // Runs the built program itself, whose path the build passes in as PN_CLI, because the
            // test needs its output and exit code as a user would see them. The runs of a row
            // build on each other: init() does not come between them.
            cli.start(QStringLiteral(PN_CLI), QStringList { QStringLiteral("integrate") } + arguments);
            QVERIFY(cli.waitForFinished(60000));
            // A crash is mapped to -1, which no row expects, so it can't pass for an ordinary exit
            // code.
            code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
            out = QString::fromUtf8(cli.readAllStandardOutput());
            err = QString::fromUtf8(cli.readAllStandardError());
        }
        QCOMPARE(code, lastCode);
        QStringList called = QString::fromUtf8(TestEnvironment::readFile(calls)).split(QLatin1Char('\n'));
        // The newline at the end of the file, and an empty file when Thunar was not called, leave
        // empty strings. Dropping them makes "no call" an empty list.
        called.removeAll(QString());
        QCOMPARE(called, thunarCalls);
        // The hint is recognised by the option it recommends, and the message about a completed
        // quit by its own words. Both are checked in each row, so a run that quits Thunar must not
        // also ask for a restart.
        QCOMPARE(out.contains(QLatin1String("--restart-thunar")), lastTells);
        QCOMPARE(out.contains(QLatin1String("Thunar was quit")), !thunarCalls.isEmpty() && !thunarFails);
        if (lastCode != 0) {
            // A failed quit must not undo the installation. The state is asked for
            // defaultActionProgram(), since the command was given no program and m_program plays
            // no part here.
            QVERIFY2(err.startsWith(QLatin1String("papernest-cli: thunar -q failed")), qPrintable(err));
            // The actions were written all the same.
            QCOMPARE(Integrations::state(FileManager::Thunar, Integrations::defaultActionProgram()), State::Installed);
        } else {
            QCOMPARE(err, QString());
        }
    }

    void commandInstallsTheProgramBesideIt()
    {
        const QString program = Integrations::defaultActionProgram();
        // Checked first because install refuses a program that can't be run; a missing build
        // product is then reported by its path and not as an unexplained exit code.
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QCOMPARE(integrateCommand({ QStringLiteral("install") }), 0);
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar })
            QCOMPARE(Integrations::state(fileManager, program), State::Installed);
        QCOMPARE(integrateCommand({ QStringLiteral("remove") }), 0);
        for (FileManager fileManager : { FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar })
            QCOMPARE(Integrations::state(fileManager, program), State::NotInstalled);
        QVERIFY(!QFileInfo::exists(dolphinCreate()));
        // The file may still be there with an empty list or be gone; either way readUca finds no
        // action.
        QCOMPARE(readUca(TestEnvironment::readFile(uca())).actions.size(), 0);
    }
};

// A main function without a GUI application object, so the tests run where no display is
// available. The moc output is included below because the class with Q_OBJECT is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestIntegrate)
#include "tst_integrate.moc"
