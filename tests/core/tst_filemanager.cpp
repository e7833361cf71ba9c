// The template library: the free-name rule, the two folders and their listings, copying a
// template out, importing one in, and the clean-up of TemplatesFolder.

#include "Constants.h"
#include "Doubles.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every name in a folder, hidden ones included, sorted.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList temporaryLeftovers(const QString &folder)
{
    QStringList found;
    for (const QString &name : entries(folder)) {
        if (FileCopy::isTemporaryName(name))
            found.append(name);
    }
    return found;
}

mode_t permissions(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}


// A file that opens but fails on the first read (EIO), whoever runs the test: a link named
// like a template to this process's memory file.
bool makeReadErrorFile(const QString &path)
{
    return QFile::link(QStringLiteral("/proc/self/mem"), path);
}

// The kinds of source a copy or an import can fail on.
enum class BadSource { Missing, Unreadable, ReadError, Socket };

// Makes a bad source at `path`; answers false (and skips) when it cannot be made here.
bool makeBadSource(BadSource kind, const QString &path)
{
    switch (kind) {
    case BadSource::Missing:
        return true;
    case BadSource::Unreadable:
        TestEnvironment::writeFile(path, "new bytes");
        return ::chmod(QFile::encodeName(path).constData(), 0) == 0;
    case BadSource::ReadError:
        return makeReadErrorFile(path);
    case BadSource::Socket:
        return TestEnvironment::makeSocket(path);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(BadSource)

class TestFileManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void freeFileName_data();
    void freeFileName();
    void freeFileName_refusesUnsafeNames_data();
    void freeFileName_refusesUnsafeNames();
    void freeFileName_unreadableFolder();

    void userTemplateNames_hidesSettingsFiles();
    void builtInTemplateNames_areTheShippedTemplates();
    void allTemplateNames_builtInThenUser();

    void templatePath_userTemplateHidesBuiltIn();
    void templatePath_refusesUnsafeNames_data();
    void templatePath_refusesUnsafeNames();

    void copyTemplate_toFreeDestination();
    void copyTemplate_takenDestinationGetsFreeName();
    void copyTemplate_failure_data();
    void copyTemplate_failure();
    void copyTemplate_folderWithUnreadableFile();
    void copyTemplate_keepsHoles();

    void importTemplate_replacesTemplateOfSameName();
    void importTemplate_failureKeepsExistingTemplate_data();
    void importTemplate_failureKeepsExistingTemplate();
    void importTemplate_richTextPackage();
    void importTemplate_refusesUnsafeNames_data();
    void importTemplate_refusesUnsafeNames();

    void removeUserFiles_keepsOnlyAppSettings();

    void appDirectory_createdPrivateAndStable();
};

void TestFileManager::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    TestDoubles::install();
}

void TestFileManager::init()
{
    TestEnvironment::resetUserState();
    ActionLog::instance().clear();
}

void TestFileManager::freeFileName_data()
{
    QTest::addColumn<QStringList>("existing"); // a trailing "/" makes a folder
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expected");

    const auto numbered = [](int from, int to) {
        QStringList names{QStringLiteral("NewFile.txt")};
        for (int i = from; i <= to; ++i)
            names.append(QStringLiteral("NewFile-%1.txt").arg(i));
        return names;
    };

    QTest::newRow("first copy") << QStringList{"NewFile.txt"} << "NewFile.txt" << "NewFile-1.txt";
    QTest::newRow("second copy") << QStringList{"NewFile.txt", "NewFile-1.txt"} << "NewFile.txt" << "NewFile-2.txt";
    QTest::newRow("third copy") << numbered(1, 2) << "NewFile.txt" << "NewFile-3.txt";
    QTest::newRow("tenth copy") << numbered(1, 9) << "NewFile.txt" << "NewFile-10.txt";
    QTest::newRow("eleventh copy, compared as numbers") << numbered(1, 10) << "NewFile.txt" << "NewFile-11.txt";
    QTest::newRow("gap: follows the largest") << QStringList{"NewFile.txt", "NewFile-7.txt"} << "NewFile.txt"
                                              << "NewFile-8.txt";
    QTest::newRow("gap with a two-digit number") << QStringList{"NewFile.txt", "NewFile-12.txt"} << "NewFile.txt"
                                                 << "NewFile-13.txt";
    QTest::newRow("leading zeros read as a number") << QStringList{"NewFile.txt", "NewFile-010.txt"} << "NewFile.txt"
                                                    << "NewFile-11.txt";
    QTest::newRow("only the last extension") << QStringList{"a.tar.gz"} << "a.tar.gz" << "a.tar-1.gz";
    QTest::newRow("other files do not lend their name") << QStringList{"Report.docx", "Budget.docx"} << "Report.docx"
                                                        << "Report-1.docx";
    QTest::newRow("no extension") << QStringList{"Makefile"} << "Makefile" << "Makefile-1";
    QTest::newRow("no extension, second copy") << QStringList{"Makefile", "Makefile-1"} << "Makefile" << "Makefile-2";
    QTest::newRow("dot-file has no extension") << QStringList{".profile"} << ".profile" << ".profile-1";
    QTest::newRow("case-insensitive match") << QStringList{"REPORT.DOCX"} << "Report.docx" << "Report-1.docx";
    QTest::newRow("case-insensitive numbering") << QStringList{"NewFile.txt", "newfile-4.TXT"} << "NewFile.txt"
                                                << "NewFile-5.txt";
    QTest::newRow("dash in the name") << QStringList{"my-report.txt"} << "my-report.txt" << "my-report-1.txt";
    QTest::newRow("digits and dash in the name") << QStringList{"2023-notes.txt"} << "2023-notes.txt"
                                                 << "2023-notes-1.txt";
    QTest::newRow("a numbered name is a name of its own") << QStringList{"NewFile-1.txt"} << "NewFile-1.txt"
                                                          << "NewFile-1-1.txt";
    QTest::newRow("look-alikes do not count")
        << QStringList{"NewFile.txt", "NewFile-x.txt", "NewFile-.txt", "NewFile-2-3.txt", "NewFileX-9.txt",
                       "NewFile-5.md", "NewFile-6"}
        << "NewFile.txt" << "NewFile-1.txt";
    QTest::newRow("folders count as names") << QStringList{"NewFile.txt", "NewFile-3.txt/"} << "NewFile.txt"
                                            << "NewFile-4.txt";
    QTest::newRow("requested name not present") << QStringList{"Other.txt"} << "NewFile.txt" << "NewFile-1.txt";
}

void TestFileManager::freeFileName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, requested);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : existing) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(!TestEnvironment::writeFile(dir.filePath(name), "x").isEmpty());
    }

    const QString result = FileManager::freeFileName(requested, dir.path());
    QCOMPARE(result, dir.path() + QLatin1Char('/') + expected);
    QVERIFY(!QFileInfo::exists(result));
    // Asking is not creating.
    QCOMPARE(entries(dir.path()).size(), existing.size());
}

void TestFileManager::freeFileName_refusesUnsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << ".";
    QTest::newRow("dot-dot") << "..";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("parent path") << "../NewFile.txt";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.txt");
}

void TestFileManager::freeFileName_refusesUnsafeNames()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestEnvironment::writeFile(dir.filePath(QStringLiteral("NewFile.txt")), "x");
    QCOMPARE(FileManager::freeFileName(name, dir.path()), QString());
}

void TestFileManager::freeFileName_unreadableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(FileManager::freeFileName(QStringLiteral("NewFile.txt"), dir.filePath(QStringLiteral("missing"))),
             QString());
    QCOMPARE(FileManager::freeFileName(QStringLiteral("NewFile.txt"), QString()), QString());

    if (runningAsRoot())
        QSKIP("running as root: a folder without read permission can still be listed");
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0300) == 0);
    const QString result = FileManager::freeFileName(QStringLiteral("NewFile.txt"), locked);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    QCOMPARE(result, QString());
}

void TestFileManager::userTemplateNames_hidesSettingsFiles()
{
    const QString folder = FileManager::appDirectory();
    QVERIFY(!folder.isEmpty());
    for (const char *name : {"application_prefs.plist", "templates_prefs.plist", "x.plist.bak", ".pn-a1B2c3.plist.partial",
                             ".hidden", "Notes.txt", "Invoice.pdf"})
        QVERIFY(!TestEnvironment::writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x").isEmpty());
    QVERIFY(QDir(folder).mkdir(QStringLiteral("Letter.rtfd")));

    QStringList names = FileManager::userTemplateNames();
    names.sort();
    QCOMPARE(names, (QStringList{".hidden", "Invoice.pdf", "Letter.rtfd", "Notes.txt"}));
}

void TestFileManager::builtInTemplateNames_areTheShippedTemplates()
{
    const QStringList names = FileManager::builtInTemplateNames();
    QVERIFY2(names.size() >= 12, qPrintable(names.join(QLatin1String(", "))));
    for (const QString &name : names) {
        QVERIFY2(!name.contains(QLatin1String(".plist")), qPrintable(name));
        QVERIFY2(QFileInfo::exists(FileManager::builtInTemplatesPath() + QLatin1Char('/') + name), qPrintable(name));
    }
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    QVERIFY(names.contains(QStringLiteral("Text.txt")));
    QVERIFY(names.contains(QStringLiteral("Document.docx")));
    QVERIFY(names.contains(QStringLiteral("Table.csv")));
    // The built-in folder is not TemplatesFolder.
    QVERIFY(FileManager::builtInTemplatesPath() != FileManager::appDirectory());
}

void TestFileManager::allTemplateNames_builtInThenUser()
{
    const QString folder = FileManager::appDirectory();
    TestEnvironment::writeFile(folder + QStringLiteral("/Text.txt"), "mine");
    TestEnvironment::writeFile(folder + QStringLiteral("/Mine.md"), "mine");
    TestEnvironment::writeFile(folder + QStringLiteral("/templates_prefs.plist"), "x");

    const QStringList builtIn = FileManager::builtInTemplateNames();
    const QStringList user = FileManager::userTemplateNames();
    QCOMPARE(user.size(), 2);
    const QStringList all = FileManager::allTemplateNames();
    QCOMPARE(all, builtIn + user);
    QCOMPARE(all.count(QStringLiteral("Text.txt")), 2);
}

void TestFileManager::templatePath_userTemplateHidesBuiltIn()
{
    const QString builtIn = FileManager::builtInTemplatesPath() + QStringLiteral("/Text.txt");
    QCOMPARE(FileManager::templatePath(QStringLiteral("Text.txt")), builtIn);

    const QString user = FileManager::appDirectory() + QStringLiteral("/Text.txt");
    QVERIFY(!TestEnvironment::writeFile(user, "mine").isEmpty());
    QCOMPARE(FileManager::templatePath(QStringLiteral("Text.txt")), user);

    QVERIFY(QFile::remove(user));
    QCOMPARE(FileManager::templatePath(QStringLiteral("Text.txt")), builtIn);

    // A name found nowhere still answers the built-in place, unchecked.
    QCOMPARE(FileManager::templatePath(QStringLiteral("Nowhere.xyz")),
             FileManager::builtInTemplatesPath() + QStringLiteral("/Nowhere.xyz"));
}

void TestFileManager::templatePath_refusesUnsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << ".";
    QTest::newRow("dot-dot") << "..";
    QTest::newRow("parent path") << "../Text.txt";
    QTest::newRow("sub path") << "Templates/Text.txt";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("trailing dot-dot") << "Text.txt/..";
    QTest::newRow("NUL") << QStringLiteral("Text.txt") + QChar(u'\0') + QStringLiteral("x");
}

void TestFileManager::templatePath_refusesUnsafeNames()
{
    QFETCH(QString, name);
    // Even when the joined path would exist.
    TestEnvironment::writeFile(FileManager::appDirectory() + QStringLiteral("/Text.txt"), "mine");
    QCOMPARE(FileManager::templatePath(name), QString());
}

void TestFileManager::copyTemplate_toFreeDestination()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = FileManager::templatePath(QStringLiteral("Text.txt"));
    QString destination = dir.filePath(QStringLiteral("Text.txt"));
    const QString asked = destination;

    QVERIFY(FileManager::copyTemplate(source, destination, QStringLiteral("Text.txt")));
    QCOMPARE(destination, asked);
    QCOMPARE(TestEnvironment::readFile(destination), TestEnvironment::readFile(source));
    QCOMPARE(entries(dir.path()), QStringList{"Text.txt"});
}

void TestFileManager::copyTemplate_takenDestinationGetsFreeName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = FileManager::templatePath(QStringLiteral("Text.txt"));
    const QString taken = dir.filePath(QStringLiteral("Text.txt"));
    TestEnvironment::writeFile(taken, "the user's own text");

    QString destination = taken;
    QVERIFY(FileManager::copyTemplate(source, destination, QStringLiteral("Text.txt")));
    QCOMPARE(destination, dir.filePath(QStringLiteral("Text-1.txt")));
    QCOMPARE(TestEnvironment::readFile(destination), TestEnvironment::readFile(source));
    QCOMPARE(TestEnvironment::readFile(taken), QByteArray("the user's own text"));

    destination = taken;
    QVERIFY(FileManager::copyTemplate(source, destination, QStringLiteral("Text.txt")));
    QCOMPARE(destination, dir.filePath(QStringLiteral("Text-2.txt")));
    QCOMPARE(entries(dir.path()), (QStringList{"Text-1.txt", "Text-2.txt", "Text.txt"}));
}

void TestFileManager::copyTemplate_failure_data()
{
    QTest::addColumn<BadSource>("kind");
    QTest::addColumn<bool>("destinationTaken");
    QTest::newRow("missing source") << BadSource::Missing << false;
    QTest::newRow("missing source, taken destination") << BadSource::Missing << true;
    QTest::newRow("unreadable source") << BadSource::Unreadable << false;
    QTest::newRow("read error") << BadSource::ReadError << false;
    QTest::newRow("read error, taken destination") << BadSource::ReadError << true;
    QTest::newRow("socket") << BadSource::Socket << false;
}

void TestFileManager::copyTemplate_failure()
{
    QFETCH(BadSource, kind);
    QFETCH(bool, destinationTaken);
    if (kind == BadSource::Unreadable && runningAsRoot())
        QSKIP("running as root: file permissions do not stop reads");

    QTemporaryDir sources, dir;
    QVERIFY(sources.isValid() && dir.isValid());
    const QString source = sources.filePath(QStringLiteral("Notes.txt"));
    QVERIFY(makeBadSource(kind, source));
    const QString taken = dir.filePath(QStringLiteral("Notes.txt"));
    if (destinationTaken)
        TestEnvironment::writeFile(taken, "kept");
    const QStringList before = entries(dir.path());

    QString destination = taken;
    QVERIFY(!FileManager::copyTemplate(source, destination, QStringLiteral("Notes.txt")));
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(temporaryLeftovers(dir.path()), QStringList());
    if (destinationTaken)
        QCOMPARE(TestEnvironment::readFile(taken), QByteArray("kept"));
}

void TestFileManager::copyTemplate_folderWithUnreadableFile()
{
    if (runningAsRoot())
        QSKIP("running as root: file permissions do not stop reads");
    QTemporaryDir sources, dir;
    QVERIFY(sources.isValid() && dir.isValid());
    const QString package = sources.filePath(QStringLiteral("Letter.rtfd"));
    TestEnvironment::writeFile(package + QStringLiteral("/TXT.rtf"), "{\\rtf1}");
    const QString locked = TestEnvironment::writeFile(package + QStringLiteral("/image.png"), "png");
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);

    QString destination = dir.filePath(QStringLiteral("Letter.rtfd"));
    QVERIFY(!FileManager::copyTemplate(package, destination, QStringLiteral("Letter.rtfd")));
    QCOMPARE(entries(dir.path()), QStringList());
}

void TestFileManager::importTemplate_replacesTemplateOfSameName()
{
    const QString folder = FileManager::appDirectory();
    const QString existing = TestEnvironment::writeFile(folder + QStringLiteral("/Notes.txt"), "old");
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const QString source = TestEnvironment::writeFile(sources.filePath(QStringLiteral("Notes.txt")), "new");

    QVERIFY(FileManager::importTemplate(source));
    QCOMPARE(TestEnvironment::readFile(existing), QByteArray("new"));
    QCOMPARE(TestEnvironment::readFile(source), QByteArray("new"));
    QCOMPARE(entries(folder), QStringList{"Notes.txt"});

    // A new name is simply added.
    const QString other = TestEnvironment::writeFile(sources.filePath(QStringLiteral("Other.md")), "# other");
    QVERIFY(FileManager::importTemplate(other));
    QCOMPARE(TestEnvironment::readFile(folder + QStringLiteral("/Other.md")), QByteArray("# other"));
    QCOMPARE(entries(folder), (QStringList{"Notes.txt", "Other.md"}));
}

void TestFileManager::importTemplate_failureKeepsExistingTemplate_data()
{
    QTest::addColumn<BadSource>("kind");
    QTest::newRow("missing source") << BadSource::Missing;
    QTest::newRow("unreadable source") << BadSource::Unreadable;
    QTest::newRow("read error") << BadSource::ReadError;
    QTest::newRow("socket") << BadSource::Socket;
}

void TestFileManager::importTemplate_failureKeepsExistingTemplate()
{
    QFETCH(BadSource, kind);
    if (kind == BadSource::Unreadable && runningAsRoot())
        QSKIP("running as root: file permissions do not stop reads");

    const QString folder = FileManager::appDirectory();
    const QString existing = TestEnvironment::writeFile(folder + QStringLiteral("/Notes.txt"), "the template");
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const QString source = sources.filePath(QStringLiteral("Notes.txt"));
    QVERIFY(makeBadSource(kind, source));

    QVERIFY(!FileManager::importTemplate(source));
    QCOMPARE(TestEnvironment::readFile(existing), QByteArray("the template"));
    QCOMPARE(entries(folder), QStringList{"Notes.txt"});
}

void TestFileManager::importTemplate_richTextPackage()
{
    const QString folder = FileManager::appDirectory();
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const QString package = sources.filePath(QStringLiteral("Notes.rtfd"));
    TestEnvironment::writeFile(package + QStringLiteral("/TXT.rtf"), "{\\rtf1 first}");
    TestEnvironment::writeFile(package + QStringLiteral("/Pictures/cover.png"), "png");

    QVERIFY(FileManager::importTemplate(package));
    const QString imported = folder + QStringLiteral("/Notes.rtfd");
    QVERIFY(QFileInfo(imported).isDir());
    QCOMPARE(TestEnvironment::readFile(imported + QStringLiteral("/TXT.rtf")), QByteArray("{\\rtf1 first}"));
    QCOMPARE(TestEnvironment::readFile(imported + QStringLiteral("/Pictures/cover.png")), QByteArray("png"));
    QCOMPARE(entries(folder), QStringList{"Notes.rtfd"});

    // Importing another package of that name replaces the whole folder: nothing of the old one
    // is left inside.
    QTemporaryDir newer;
    QVERIFY(newer.isValid());
    const QString second = newer.filePath(QStringLiteral("Notes.rtfd"));
    TestEnvironment::writeFile(second + QStringLiteral("/TXT.rtf"), "{\\rtf1 second}");
    QVERIFY(FileManager::importTemplate(second));
    QCOMPARE(TestEnvironment::readFile(imported + QStringLiteral("/TXT.rtf")), QByteArray("{\\rtf1 second}"));
    QCOMPARE(entries(imported), QStringList{"TXT.rtf"});
    QCOMPARE(entries(folder), QStringList{"Notes.rtfd"});
}

void TestFileManager::importTemplate_refusesUnsafeNames_data()
{
    QTest::addColumn<QString>("relativeSource"); // under a temporary folder
    QTest::newRow("dot-dot") << "sub/..";
    QTest::newRow("dot") << "sub/.";
    QTest::newRow("empty") << QString();
}

void TestFileManager::importTemplate_refusesUnsafeNames()
{
    QFETCH(QString, relativeSource);
    const QString folder = FileManager::appDirectory();
    TestEnvironment::writeFile(folder + QStringLiteral("/Notes.txt"), "the template");
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    TestEnvironment::writeFile(sources.filePath(QStringLiteral("sub/Inside.txt")), "x");
    const QString source = relativeSource.isEmpty() ? QString() : sources.path() + QLatin1Char('/') + relativeSource;

    QVERIFY(!FileManager::importTemplate(source));
    QCOMPARE(entries(folder), QStringList{"Notes.txt"});
    QCOMPARE(TestEnvironment::readFile(folder + QStringLiteral("/Notes.txt")), QByteArray("the template"));
    // The container around TemplatesFolder is not written either.
    QCOMPARE(entries(QFileInfo(folder).absolutePath()), QStringList{Papernest::appDirectoryName});
}

void TestFileManager::removeUserFiles_keepsOnlyAppSettings()
{
    const QString folder = FileManager::appDirectory();
    TestEnvironment::writeFile(folder + QStringLiteral("/Invoice.pdf"), "user");
    TestEnvironment::writeFile(folder + QStringLiteral("/.hidden"), "user");
    TestEnvironment::writeFile(folder + QStringLiteral("/Notes.rtfd/TXT.rtf"), "user");
    TestEnvironment::writeFile(folder + QStringLiteral("/templates_prefs.plist"), "table");
    TestEnvironment::writeFile(folder + QStringLiteral("/application_prefs.plist"), "settings");

    FileManager::removeUserFiles();
    QCOMPARE(entries(folder), QStringList{"application_prefs.plist"});
    QCOMPARE(TestEnvironment::readFile(folder + QStringLiteral("/application_prefs.plist")), QByteArray("settings"));
    QCOMPARE(FileManager::userTemplateNames(), QStringList());
}

void TestFileManager::appDirectory_createdPrivateAndStable()
{
    const QString container = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1Char('/') + Papernest::groupIdentifier;
    QVERIFY(FileCopy::removeItem(container));
    QVERIFY(!QFileInfo::exists(container));

    const QString path = FileManager::appDirectory();
    QCOMPARE(path, container + QStringLiteral("/Papernest"));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(permissions(path), mode_t(0700));
    QCOMPARE(permissions(container), mode_t(0700));

    // A second call answers the same folder and leaves what is in it.
    TestEnvironment::writeFile(path + QStringLiteral("/Notes.txt"), "x");
    QCOMPARE(FileManager::appDirectory(), path);
    QCOMPARE(entries(path), QStringList{"Notes.txt"});
}

// A template with holes (a disk image, a preallocated database) is copied with its holes: the copy
// takes the room of its data, not of its length.
void TestFileManager::copyTemplate_keepsHoles()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Disk.img"));
    const qint64 length = qint64(256) * 1024 * 1024;
    const QByteArray data(4096, 'd');
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.seek(length / 2));
        QCOMPARE(file.write(data), qint64(data.size()));
        QVERIFY(file.resize(length));
    }
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(source).constData(), &st) == 0);
    if (qint64(st.st_blocks) * 512 > 1024 * 1024)
        QSKIP("this file system keeps no holes");

    QString destination = dir.filePath(QStringLiteral("Copy.img"));
    QVERIFY(FileManager::copyTemplate(source, destination, QStringLiteral("Disk.img")));
    QVERIFY(::stat(QFile::encodeName(destination).constData(), &st) == 0);
    QCOMPARE(qint64(st.st_size), length);
    QVERIFY2(qint64(st.st_blocks) * 512 <= 1024 * 1024, qPrintable(QStringLiteral("%1 blocks").arg(st.st_blocks)));
    QFile copy(destination);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.seek(length / 2 - 4096));
    QCOMPARE(copy.read(4096), QByteArray(4096, '\0'));
    QCOMPARE(copy.read(4096), data);
    QVERIFY(copy.seek(length - 1));
    QCOMPARE(copy.read(1), QByteArray(1, '\0'));
}

QTEST_GUILESS_MAIN(TestFileManager)
#include "tst_filemanager.moc"
