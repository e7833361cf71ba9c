// FinderSync, the request checks and the volume set, in-process: ScriptedPanels answers the save
// panels, a fake UDisks2 on a private system bus plays the disks, and a mount table of the
// test's own plays the kernel's.
#include "ExtensionService.h"
#include "FinderSync.h"
#include "VolumeManager.h"
#include "Volumes.h"

#include "Geometry.h"

#include "Constants.h"
#include "Environment.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateHandOver.h"

#include "Panels.h"
#include "ScriptedPanels.h"
#include "locale/Languages.h"

#include "Doubles.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

ScriptedPanels *panels = nullptr;

void useTable(const QStringList &names, const QStringList &disabled = {})
{
    QVariantList table;
    for (const QString &name : names) {
        QVariantMap entry = Preferences::makeTemplateEntry(name);
        if (disabled.contains(name))
            entry.insert(QStringLiteral("active"), false);
        table.append(entry);
    }
    Preferences::saveTemplatesTablePreferences(table);
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QList<QUrl> fileUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(fileUrl(path));
    return urls;
}

QStringList uris(const QStringList &paths)
{
    QStringList list;
    for (const QString &path : paths)
        list.append(fileUrl(path).toString(QUrl::FullyEncoded));
    return list;
}

QRect frameOf(const QWidget *widget)
{
    return Geometry::toBottomLeft(widget->geometry(), widget->parentWidget()->height());
}

} // namespace

class TestFinderExtension : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void keptMountTableFollowsChanges();

    void menus_data();
    void menus();
    void menusFollowTheWatchedSet();
    void localFileUris_data();
    void localFileUris();
    void selectionSizeIsCapped();
    void accessoryViewBuiltOnceInLowerLeftFrames();
    void savePanelOpensOnTheTargetedFolder();
    void secondRequestWhilePanelIsUpDoesNothing();
    void cancelWritesNothingOkReplaces();
    void disabledTemplateIsNotOfferedNextTime();
    void nothingToOpenResetsIsShowing_data();
    void nothingToOpenResetsIsShowing();
    void addAsTemplateTakesFilesInWithoutTheApplication();
    void addAsTemplateAsksTheRunningApplication_data();
    void addAsTemplateAsksTheRunningApplication();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void selectedFolderOpensInsideIt();
    void memoryAndKernelFileSystemsAreNotServed_data();
    void memoryAndKernelFileSystemsAreNotServed();
    void performRefusesSelectionsWithFolders_data();
    void performRefusesSelectionsWithFolders();
    void spanishUser();
    void idleExitWaitsForThePanel();

    void mountInfoLines_data();
    void mountInfoLines();
    void fileSystemTypes_data();
    void fileSystemTypes();
    void localVolumesFromTheMountTable();
    void usbVolumesFromUDisks();
    void startUpSet();
    void volumeEventsGrowTheSet();

private:
    std::unique_ptr<FinderSync> makeFinderSync();
    bool addVolume(const QString &name, const QString &connectionBus, bool hintIgnore = false, bool hintSystem = false,
        bool encrypted = false);
    bool removeVolume(const QString &name);
    QString volumePath(const QString &name) const { return m_root.filePath(QStringLiteral("volumes/") + name); }
    bool lastEventHas(const QString &name) const;

    QTemporaryDir m_root;
    std::unique_ptr<PrivateBus> m_systemBus;
    std::unique_ptr<HelperProcess> m_udisks;
    FinderSyncController m_controller;
    std::unique_ptr<FinderSync> m_finderSync;
    QString m_home;
    QString m_fileA;
    QString m_fileB;
    QString m_fileC;
    QString m_folder;
    QString m_outside;
};

void TestFinderExtension::initTestCase()
{
    QVERIFY(TestEnvironment::isSealed());
    QVERIFY(m_root.isValid());

    // The code under test reaches "the system bus" through this address from its first use on.
    m_systemBus = std::make_unique<PrivateBus>();
    QVERIFY2(!m_systemBus->address().isEmpty(), qPrintable(m_systemBus->errorString()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus->address().toUtf8());
    m_udisks = std::make_unique<HelperProcess>(
        QStringLiteral(PN_FAKE_UDISKS_PROGRAM), QStringList(), QProcessEnvironment::systemEnvironment());
    QVERIFY2(m_udisks->isReady(), qPrintable(m_udisks->errorOutput()));
    QVERIFY(addVolume(QStringLiteral("stick"), QStringLiteral("usb")));
    QVERIFY(addVolume(QStringLiteral("vault"), QStringLiteral("usb"), false, false, true));
    QVERIFY(addVolume(QStringLiteral("hidden"), QStringLiteral("usb"), true));
    QVERIFY(addVolume(QStringLiteral("system"), QStringLiteral("usb"), false, true));
    QVERIFY(addVolume(QStringLiteral("internal"), QStringLiteral("sata")));
    QVERIFY(addVolume(QStringLiteral("nodrive"), QString()));

    const QString table = QStringLiteral("22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                                         "28 1 254:0 / %1/disk rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                         "29 28 0:26 / %1/ram rw - tmpfs tmpfs rw\n"
                                         "30 28 254:0 /etc/hosts %1/hostsfile rw - ext4 /dev/vda rw\n"
                                         "31 28 8:17 / %1/with\\040space rw shared:7 master:2 - btrfs /dev/sdb1 rw\n"
                                         "32 28 254:0 / %1/disk rw - ext4 /dev/vda rw\n"
                                         "33 28 0:52 / %1/remote rw - fuse.sshfs host:/ rw\n")
                              .arg(m_root.path());
    for (const char *folder : { "disk", "ram", "with space", "remote" })
        QVERIFY(QDir().mkpath(m_root.filePath(QString::fromLatin1(folder))));
    TestEnvironment::writeFile(m_root.filePath(QStringLiteral("hostsfile")), "127.0.0.1 localhost\n");
    Volumes::setMountTablePath(
        TestEnvironment::writeFile(m_root.filePath(QStringLiteral("mountinfo")), table.toUtf8()));

    TestDoubles::install(true);
    auto scripted = std::make_unique<ScriptedPanels>();
    panels = scripted.get();
    PanelsRegistry::setPanels(std::move(scripted));
    Translations::install({ QStringLiteral("en-US") });

    m_home = QDir::homePath();
    m_fileA = TestEnvironment::writeFile(m_home + QStringLiteral("/work/One.txt"), "1");
    m_fileB = TestEnvironment::writeFile(m_home + QStringLiteral("/work/Two.md"), "2");
    m_fileC = TestEnvironment::writeFile(m_home + QStringLiteral("/work/Three.csv"), "3");
    m_folder = m_home + QStringLiteral("/work/Folder");
    QVERIFY(QDir().mkpath(m_folder));
    m_outside = TestEnvironment::writeFile(m_root.filePath(QStringLiteral("outside/Away.txt")), "away");
}

void TestFinderExtension::init()
{
    TestEnvironment::resetUserState();
    Preferences::sharedDefaults().synchronize();
    ActionLog::instance().clear();
    panels->clear();
    TestDoubles::distributedCenter()->posted.clear();
}

void TestFinderExtension::cleanup()
{
    m_finderSync.reset();
    QCoreApplication::processEvents();
}

std::unique_ptr<FinderSync> TestFinderExtension::makeFinderSync()
{
    return std::make_unique<FinderSync>(&m_controller);
}

bool TestFinderExtension::addVolume(
    const QString &name, const QString &connectionBus, bool hintIgnore, bool hintSystem, bool encrypted)
{
    QDir().mkpath(volumePath(name));
    QDBusMessage call
        = QDBusMessage::createMethodCall(UDisks2::service, QStringLiteral("/com/tamberlin/papernest/FakeUDisks2"),
            QStringLiteral("com.tamberlin.papernest.FakeUDisks2"), QStringLiteral("AddVolume"));
    call << name << volumePath(name) << connectionBus << hintIgnore << hintSystem << encrypted;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << "fake UDisks2:" << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TestFinderExtension::removeVolume(const QString &name)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(UDisks2::service, QStringLiteral("/com/tamberlin/papernest/FakeUDisks2"),
            QStringLiteral("com.tamberlin.papernest.FakeUDisks2"), QStringLiteral("RemoveVolume"));
    call << name;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << "fake UDisks2:" << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TestFinderExtension::lastEventHas(const QString &name) const
{
    return VolumeManager::shared().notificationObject().value_or(QList<QUrl>()).contains(fileUrl(volumePath(name)));
}

void TestFinderExtension::menus_data()
{
    QTest::addColumn<uint>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");

    const QString work = m_home + QStringLiteral("/work");
    const QString outsideFolder = m_root.filePath(QStringLiteral("outside"));
    QTest::newRow("background") << 1u << work << QStringList() << "Papernest..."
                                << "createNewFile";
    QTest::newRow("two files") << 0u << work << QStringList { m_fileA, m_fileB } << "Add as Template"
                               << "addAsTemplate";
    QTest::newRow("file and folder") << 0u << work << QStringList { m_fileA, m_folder } << QString() << QString();
    QTest::newRow("folder alone") << 0u << work << QStringList { m_folder } << QString() << QString();
    QTest::newRow("nothing selected") << 0u << work << QStringList() << QString() << QString();
    // An item that cannot be looked at is not a folder: the item is offered.
    QTest::newRow("file and a gone file")
        << 0u << work << QStringList { m_fileA, work + QStringLiteral("/Gone.txt") } << "Add as Template"
        << "addAsTemplate";
    QTest::newRow("sidebar") << 2u << work << QStringList() << QString() << QString();
    QTest::newRow("toolbar") << 3u << work << QStringList { m_fileA } << QString() << QString();
    QTest::newRow("background outside the set") << 1u << outsideFolder << QStringList() << QString() << QString();
    QTest::newRow("no background folder") << 1u << QString() << QStringList() << QString() << QString();
    QTest::newRow("selection outside the set")
        << 0u << outsideFolder << QStringList { m_outside } << QString() << QString();
    QTest::newRow("one item outside the set")
        << 0u << QString() << QStringList { m_fileA, m_outside } << QString() << QString();
    QTest::newRow("background of a file") << 1u << m_fileA << QStringList() << QString() << QString();
    QTest::newRow("background of a gone folder")
        << 1u << work + QStringLiteral("/Gone") << QStringList() << QString() << QString();
    // Dolphin and Thunar offer the item on one selected folder and send that folder.
    QTest::newRow("a selected folder") << 1u << m_folder << QStringList() << "Papernest..."
                                       << "createNewFile";
    QTest::newRow("a volume of the set") << 1u << m_root.filePath(QStringLiteral("with space")) << QStringList()
                                         << "Papernest..."
                                         << "createNewFile";
}

void TestFinderExtension::menus()
{
    QFETCH(uint, kind);
    QFETCH(QString, target);
    QFETCH(QStringList, selection);
    QFETCH(QString, title);
    QFETCH(QString, action);
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    const FinderMenu menu
        = service.MenuForMenuKind(kind, target.isEmpty() ? QString() : uris({ target }).constFirst(), uris(selection));
    const FinderMenu expected
        = title.isEmpty() ? FinderMenu() : FinderMenu { { title, action, QStringLiteral("papernest") } };
    QCOMPARE(menu, expected);
}

// The same requests, asked again after the watched set changed, get the answer of the new set.
void TestFinderExtension::menusFollowTheWatchedSet()
{
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    const QString outsideFolder = m_root.filePath(QStringLiteral("outside"));
    const QString background = uris({ outsideFolder }).constFirst();
    const QStringList selection = uris({ m_outside });
    const QSet<QUrl> watched = m_controller.directoryURLs();
    QVERIFY(service.MenuForMenuKind(1, background, {}).isEmpty());
    QVERIFY(service.MenuForMenuKind(0, background, selection).isEmpty());

    m_controller.setDirectoryURLs(watched + QSet<QUrl> { fileUrl(outsideFolder) });
    QCOMPARE(service.MenuForMenuKind(1, background, {}).value(0).action, QStringLiteral("createNewFile"));
    QCOMPARE(service.MenuForMenuKind(0, background, selection).value(0).action, QStringLiteral("addAsTemplate"));

    m_controller.setDirectoryURLs(watched);
    QVERIFY(service.MenuForMenuKind(1, background, {}).isEmpty());
    QVERIFY(service.MenuForMenuKind(0, background, selection).isEmpty());
}

void TestFinderExtension::localFileUris_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << "file:///home/user/a.txt"
                           << "/home/user/a.txt";
    QTest::newRow("percent-encoded") << "file:///home/user/My%20Notes/%C3%A9t%C3%A9.txt"
                                     << "/home/user/My Notes/été.txt";
    QTest::newRow("localhost") << "file://localhost/tmp/x"
                               << "/tmp/x";
    QTest::newRow("dot-dot cleaned") << "file:///home/user/../../etc"
                                     << "/etc";
    QTest::newRow("encoded hash is a name") << "file:///tmp/a%23b"
                                            << "/tmp/a#b";
    QTest::newRow("http") << "http://example.com/a.txt" << QString();
    QTest::newRow("other host") << "file://server/share/a.txt" << QString();
    QTest::newRow("relative") << "file:a.txt" << QString();
    QTest::newRow("plain path") << "/home/user/a.txt" << QString();
    QTest::newRow("query") << "file:///tmp/a?x=1" << QString();
    QTest::newRow("fragment") << "file:///tmp/a#b" << QString();
    QTest::newRow("NUL") << "file:///tmp/a%00b" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestFinderExtension::localFileUris()
{
    QFETCH(QString, uri);
    QFETCH(QString, path);
    const std::optional<QUrl> url = ExtensionService::parseLocalFileURI(uri);
    if (path.isEmpty()) {
        QVERIFY(!url);
        QVERIFY(!ExtensionService::parseRequest(QString(), { uri }));
        return;
    }
    QVERIFY(url);
    QCOMPARE(url->toLocalFile(), path);
}

void TestFinderExtension::selectionSizeIsCapped()
{
    const QStringList atTheCap(ExtensionService::maximumSelection, QStringLiteral("file:///tmp/a"));
    QVERIFY(ExtensionService::parseRequest(QString(), atTheCap));
    QString error;
    QVERIFY(
        !ExtensionService::parseRequest(QString(), atTheCap + QStringList { QStringLiteral("file:///tmp/b") }, &error));
    QVERIFY(error.contains(QStringLiteral("too many")));
}

void TestFinderExtension::accessoryViewBuiltOnceInLowerLeftFrames()
{
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Table.csv") });
    m_finderSync = makeFinderSync();
    QWidget *view = m_finderSync->customView();
    QVERIFY(view);
    QCOMPARE(view->size(), QSize(450, 50));
    auto *label = view->findChild<QLabel *>(QStringLiteral("typeLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Select a file type:"));
    QCOMPARE(frameOf(label), QRect(8, 16, 150, 19));
    QComboBox *chooser = m_finderSync->popupButton();
    QCOMPARE(chooser->parentWidget(), view);
    QCOMPARE(frameOf(chooser), QRect(172, 12, 250, 25));
    QCOMPARE(chooser->currentIndex(), 0);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
    QCOMPARE(m_finderSync->usernamePath(), std::optional<QString>(m_home));

    m_controller.setRequest(fileUrl(m_home), {});
    panels->queueSaveAnswer(0);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_COMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
    QCOMPARE(m_finderSync->customView(), view);
    QCOMPARE(m_finderSync->popupButton(), chooser);
}

void TestFinderExtension::savePanelOpensOnTheTargetedFolder()
{
    Preferences::runFirstStart();
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Table.csv"), QStringLiteral("Makefile") });
    TestEnvironment::writeFile(TestEnvironment::templatesFolder() + QStringLiteral("/Makefile"), "all:\n");
    m_finderSync = makeFinderSync();
    QSignalSpy ended(m_finderSync.get(), &FinderSync::savePanelDidEnd);
    const QString folder = m_home + QStringLiteral("/work");
    m_controller.setRequest(fileUrl(folder), {});
    panels->holdCompletions(true);
    QVERIFY(m_finderSync->createNewFile());
    // The request returns first; the panel begins on the event loop.
    QCOMPARE(panels->savePanelsMade(), 0);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(true));
    QTRY_VERIFY(panels->log().contains(QStringLiteral("begin")));
    const QStringList log = panels->log();
    QVERIFY(log.contains(QStringLiteral("directory:") + folder));
    QVERIFY(log.contains(QStringLiteral("name:NewFile.docx")));
    QVERIFY(log.contains(QStringLiteral("title:Save new file as...")));
    QVERIFY(log.contains(QStringLiteral("accessory")));
    QCOMPARE(panels->lastSavePanel()->accessoryView(), m_finderSync->customView());
    QComboBox *chooser = m_finderSync->popupButton();
    QCOMPARE(chooser->count(), 3);
    QCOMPARE(chooser->currentIndex(), 0);
    QCOMPARE(chooser->itemText(2), QStringLiteral("New .sh file - Makefile"));

    chooser->setCurrentIndex(1);
    m_finderSync->changeValuePopUpButton(chooser);
    QCOMPARE(panels->lastSavePanel()->nameFieldStringValue(), QStringLiteral("NewFile.csv"));
    QCOMPARE(panels->lastSavePanel()->allowedFileTypes(), QStringList { QStringLiteral("csv") });
    chooser->setCurrentIndex(2);
    m_finderSync->changeValuePopUpButton(chooser);
    QCOMPARE(panels->lastSavePanel()->allowedFileTypes(), QStringList());
    QCOMPARE(panels->lastSavePanel()->nameFieldStringValue(), QStringLiteral("NewFile"));
    // Only the chooser is a sender the action listens to.
    m_finderSync->changeValuePopUpButton(m_finderSync.get());
    QCOMPARE(panels->lastSavePanel()->nameFieldStringValue(), QStringLiteral("NewFile"));

    chooser->setCurrentIndex(1);
    const QString target = folder + QStringLiteral("/Budget.csv");
    panels->setPendingPath(target);
    QVERIFY(panels->completePending(1));
    panels->holdCompletions(false);
    QCOMPARE(TestEnvironment::readFile(target),
        TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Table.csv"))));
    QCOMPARE(chooser->currentIndex(), 0);
    QCOMPARE(chooser->count(), 3);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
    QCOMPARE(ended.count(), 1);
}

void TestFinderExtension::secondRequestWhilePanelIsUpDoesNothing()
{
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Table.csv") });
    m_finderSync = makeFinderSync();
    m_controller.setRequest(fileUrl(m_home), {});
    panels->holdCompletions(true);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_VERIFY(panels->hasPending());
    QComboBox *chooser = m_finderSync->popupButton();
    chooser->setCurrentIndex(1);
    useTable({ QStringLiteral("Text.txt") });

    m_controller.setRequest(fileUrl(m_home + QStringLiteral("/work")), {});
    QVERIFY(!m_finderSync->createNewFile());
    QCoreApplication::processEvents();
    QCOMPARE(panels->savePanelsMade(), 1);
    // The panel may be hidden behind the file manager: it comes to the front.
    QCOMPARE(panels->log().filter(QStringLiteral("orderFront")), QStringList { QStringLiteral("orderFront") });
    // The open panel's chooser is left as the user set it.
    QCOMPARE(chooser->count(), 2);
    QCOMPARE(chooser->currentIndex(), 1);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(true));

    QVERIFY(panels->completePending(0));
    panels->holdCompletions(false);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
}

void TestFinderExtension::cancelWritesNothingOkReplaces()
{
    Preferences::runFirstStart();
    Preferences::setOpenFileWhenCreated(true);
    Preferences::setRevealInFinder(true);
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Text.txt") });
    m_finderSync = makeFinderSync();
    QTemporaryDir dir(m_home + QStringLiteral("/saveXXXXXX"));
    const QString target = dir.filePath(QStringLiteral("Notes.txt"));
    TestEnvironment::writeFile(target, "old\n");
    m_controller.setRequest(fileUrl(dir.path()), {});

    panels->holdCompletions(true);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_VERIFY(panels->hasPending());
    m_finderSync->popupButton()->setCurrentIndex(1);
    QVERIFY(panels->completePending(0));
    QCOMPARE(TestEnvironment::readFile(target), QByteArray("old\n"));
    QVERIFY(ActionLog::instance().entries().isEmpty());
    QCOMPARE(m_finderSync->popupButton()->currentIndex(), 0);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));

    QVERIFY(m_finderSync->createNewFile());
    QTRY_VERIFY(panels->hasPending());
    m_finderSync->popupButton()->setCurrentIndex(1);
    panels->setPendingPath(target);
    QVERIFY(panels->completePending(1));
    panels->holdCompletions(false);
    QCOMPARE(TestEnvironment::readFile(target),
        TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Text.txt"))));
    QCOMPARE(ActionLog::instance().entries(),
        (QStringList {
            QStringLiteral("sound:dropped"), QStringLiteral("open:") + target, QStringLiteral("reveal:") + target }));
    QCOMPARE(m_finderSync->popupButton()->currentIndex(), 0);
}

void TestFinderExtension::disabledTemplateIsNotOfferedNextTime()
{
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Table.csv"), QStringLiteral("Text.txt") });
    m_finderSync = makeFinderSync();
    QCOMPARE(m_finderSync->templates().size(), 3);
    useTable({ QStringLiteral("Document.docx"), QStringLiteral("Table.csv"), QStringLiteral("Text.txt") },
        { QStringLiteral("Document.docx") });
    m_controller.setRequest(fileUrl(m_home), {});
    panels->holdCompletions(true);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_VERIFY(panels->hasPending());
    QCOMPARE(m_finderSync->templates(), (QStringList { QStringLiteral("Table.csv"), QStringLiteral("Text.txt") }));
    QCOMPARE(m_finderSync->popupButton()->itemText(0), QStringLiteral("New .CSV file - Table.csv"));
    QCOMPARE(panels->lastSavePanel()->nameFieldStringValue(), QStringLiteral("NewFile.csv"));
    QVERIFY(panels->completePending(0));
    panels->holdCompletions(false);
}

void TestFinderExtension::nothingToOpenResetsIsShowing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("templatesOffered");
    QTest::newRow("no targeted folder") << QString() << true;
    QTest::newRow("a file as target") << m_fileA << true;
    QTest::newRow("a folder that is gone") << m_home + QStringLiteral("/gone") << true;
    QTest::newRow("no template offered") << m_home << false;
}

void TestFinderExtension::nothingToOpenResetsIsShowing()
{
    QFETCH(QString, target);
    QFETCH(bool, templatesOffered);
    useTable({ QStringLiteral("Document.docx") },
        templatesOffered ? QStringList() : QStringList { QStringLiteral("Document.docx") });
    m_finderSync = makeFinderSync();
    m_controller.setRequest(target.isEmpty() ? QUrl() : fileUrl(target), {});
    QVERIFY(!m_finderSync->createNewFile());
    QCoreApplication::processEvents();
    QCOMPARE(panels->savePanelsMade(), 0);
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
}

// Nobody owns the application's name on the test's bus and nothing can be activated: the
// files are taken in here, as the command line does, and never left in the stored list.
void TestFinderExtension::addAsTemplateTakesFilesInWithoutTheApplication()
{
    Preferences::runFirstStart();
    m_finderSync = makeFinderSync();
    QSignalSpy ended(m_finderSync.get(), &FinderSync::handOverDidEnd);
    m_controller.setRequest(fileUrl(m_home + QStringLiteral("/work")), fileUrls({ m_fileA, m_fileB, m_fileC }));
    QVERIFY(m_finderSync->addAsTemplate());
    QVERIFY(ended.wait(30000));
    QVERIFY(m_finderSync->lastHandOverTakenInHere());
    QCOMPARE(m_finderSync->lastHandOver().added, (QStringList { m_fileA, m_fileB, m_fileC }));
    const QStringList names = Preferences::offeredTemplateNames(Preferences::loadTemplatesTable());
    QCOMPARE(names.mid(names.size() - 3),
        (QStringList { QStringLiteral("One.txt"), QStringLiteral("Two.md"), QStringLiteral("Three.csv") }));
    QVERIFY(QFileInfo::exists(TestEnvironment::templatesFolder() + QStringLiteral("/Two.md")));
    QCOMPARE(TestDoubles::distributedCenter()->posted, QStringList { Papernest::eventUpdateTodayWidget });
    QVERIFY(Preferences::filesSelectionFinder().isEmpty());
    QVERIFY(panels->log().filter(QStringLiteral("alert:")).isEmpty());

    // Folders and items that cannot be looked at are left out; a name already taken is
    // refused with the warning, never silently.
    TestDoubles::distributedCenter()->posted.clear();
    m_controller.setRequest({}, fileUrls({ m_folder, m_fileB, m_home + QStringLiteral("/work/Gone.txt") }));
    QVERIFY(m_finderSync->addAsTemplate());
    QVERIFY(ended.wait(30000));
    QCOMPARE(m_finderSync->lastHandOver().refused,
        (TemplateHandOver::Refusals { { m_fileB, QStringLiteral("duplicate") } }));
    QCOMPARE(panels->log().filter(QStringLiteral("alert:")),
        QStringList { QStringLiteral("alert:Warning|") + localizedString(QStringLiteral("templateExists"))
            + QStringLiteral("\n\nTwo.md") });
    QVERIFY(TestDoubles::distributedCenter()->posted.isEmpty());

    m_controller.setRequest({}, fileUrls({ m_folder }));
    QVERIFY(!m_finderSync->addAsTemplate());
    m_controller.setRequest({}, {});
    QVERIFY(!m_finderSync->addAsTemplate());
    QCOMPARE(ended.count(), 2);
}

namespace {
// Plays the running tray application's AddTemplates with a scripted answer.
class FakeApplication : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Application")
public:
    QList<QStringList> calls;
    QStringList added;
    TemplateHandOver::Refusals refusals;
    bool fails = false;
public Q_SLOTS:
    Q_SCRIPTABLE QStringList AddTemplates(const QStringList &paths, QList<TemplateHandOver::Refusal> &refused)
    {
        calls.append(paths);
        if (fails) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QStringLiteral("went away"));
            return {};
        }
        refused = refusals;
        return added;
    }
};
} // namespace

void TestFinderExtension::addAsTemplateAsksTheRunningApplication_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("alert");
    QTest::newRow("answered") << false
                              << localizedString(QStringLiteral("templateExists")) + QStringLiteral("\n\nTwo.md\n\n")
            + localizedString(QStringLiteral("notAddedAsTemplates")) + QStringLiteral("\n\nThree.csv");
    QTest::newRow("no answer") << true << localizedString(QStringLiteral("handOverNoAnswer"));
}

// The application runs: it alone takes the files in; the extension reports what it answered.
void TestFinderExtension::addAsTemplateAsksTheRunningApplication()
{
    QFETCH(bool, fails);
    QFETCH(QString, alert);
    TemplateHandOver::registerTypes();
    Preferences::runFirstStart();
    const QVariantList tableBefore = Preferences::loadTemplatesTable();
    FakeApplication app;
    app.fails = fails;
    app.added = { m_fileA };
    app.refusals = { { m_fileB, QStringLiteral("duplicate") }, { m_fileC, QStringLiteral("importFailed") } };
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerObject(TemplateHandOver::objectPath, &app, QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService(TemplateHandOver::serviceName));
    auto unregister = qScopeGuard([&bus] {
        bus.unregisterService(TemplateHandOver::serviceName);
        bus.unregisterObject(TemplateHandOver::objectPath);
    });

    m_finderSync = makeFinderSync();
    QSignalSpy ended(m_finderSync.get(), &FinderSync::handOverDidEnd);
    m_controller.setRequest({}, fileUrls({ m_fileA, m_fileB, m_fileC }));
    QVERIFY(m_finderSync->addAsTemplate());
    QVERIFY(ended.wait(30000));
    QCOMPARE(app.calls, QList<QStringList> { (QStringList { m_fileA, m_fileB, m_fileC }) });
    QVERIFY(!m_finderSync->lastHandOverTakenInHere());
    QCOMPARE(m_finderSync->lastHandOver().added, fails ? QStringList() : QStringList { m_fileA });
    QCOMPARE(panels->log().filter(QStringLiteral("alert:")), QStringList { QStringLiteral("alert:Warning|") + alert });
    // Nothing was written here: the table is the application's while it runs.
    QCOMPARE(Preferences::loadTemplatesTable(), tableBefore);
    QVERIFY(Preferences::filesSelectionFinder().isEmpty());
}

void TestFinderExtension::failedWriteIsReported_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("reasonKey");
    QTest::newRow("folder removed meanwhile") << "Text.txt"
                                              << "gone"
                                              << "reasonFolderGone";
    QTest::newRow("template file gone") << "Ghost.txt"
                                        << ""
                                        << "reasonTemplateMissing";
    QTest::newRow("folder not writable") << "Text.txt"
                                         << "read-only"
                                         << "reasonNotAllowed";
}

// Saving where the file cannot be written: the user is told why, nothing looks like success.
void TestFinderExtension::failedWriteIsReported()
{
    QFETCH(QString, templateName);
    QFETCH(QString, setUp);
    QFETCH(QString, reasonKey);
    if (setUp == QLatin1String("read-only") && ::geteuid() == 0)
        QSKIP("root writes into any folder");
    Preferences::runFirstStart();
    Preferences::setActiveSound(true);
    useTable({ templateName });
    QTemporaryDir dir(m_home + QStringLiteral("/failXXXXXX"));
    const QString target = dir.filePath(QStringLiteral("NewFile.txt"));
    if (setUp == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    auto writable = qScopeGuard([&dir] {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    m_finderSync = makeFinderSync();
    QSignalSpy ended(m_finderSync.get(), &FinderSync::savePanelDidEnd);
    m_controller.setRequest(fileUrl(dir.path()), {});
    panels->holdCompletions(true);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_VERIFY(panels->hasPending());
    if (setUp == QLatin1String("gone"))
        QVERIFY(dir.remove());
    panels->setPendingPath(target);
    QVERIFY(panels->completePending(1));
    panels->holdCompletions(false);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(panels->log().filter(QStringLiteral("alert:")),
        QStringList { QStringLiteral("alert:") + localizedString(QStringLiteral("cannotCreateFile")) + QLatin1Char('|')
            + localizedString(QStringLiteral("cannotCreateFileIn")).arg(target, localizedString(reasonKey)) });
    QVERIFY(!QFileInfo(target).isFile());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/NewFile.txt")));
    // No sound, no opening: nothing was created.
    QVERIFY(ActionLog::instance().entries().isEmpty());
    QCOMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
}

// Dolphin and Thunar send the selected folder itself: the panel shows its contents and the
// file is written inside it.
void TestFinderExtension::selectedFolderOpensInsideIt()
{
    useTable({ QStringLiteral("Text.txt") });
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    panels->holdCompletions(true);
    QVERIFY(service.Perform(QStringLiteral("createNewFile"), uris({ m_folder }).constFirst(), {}));
    QTRY_VERIFY(panels->hasPending());
    QVERIFY(panels->log().contains(QStringLiteral("directory:") + m_folder));
    QVERIFY(panels->completePending(1));
    panels->holdCompletions(false);
    const QString written = m_folder + QStringLiteral("/NewFile.txt");
    QCOMPARE(TestEnvironment::readFile(written),
        TestEnvironment::readFile(FileManager::templatePath(QStringLiteral("Text.txt"))));
    QFile::remove(written);
}

void TestFinderExtension::memoryAndKernelFileSystemsAreNotServed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("served");
    QTest::newRow("real disk under the volume") << m_root.filePath(QStringLiteral("disk")) << true;
    QTest::newRow("inside the real disk") << m_root.filePath(QStringLiteral("disk/sub")) << true;
    QTest::newRow("the volume itself") << m_root.path() << true;
    QTest::newRow("memory file system") << m_root.filePath(QStringLiteral("ram")) << false;
    QTest::newRow("inside it") << m_root.filePath(QStringLiteral("ram/deeper")) << false;
    QTest::newRow("network file system") << m_root.filePath(QStringLiteral("remote")) << false;
    QTest::newRow("the home folder") << m_home << true;
}

// A volume such as "/" holds the kernel's views and memory file systems; requests inside those
// get no menu, whatever the watched set holds.
void TestFinderExtension::memoryAndKernelFileSystemsAreNotServed()
{
    QFETCH(QString, folder);
    QFETCH(bool, served);
    QDir().mkpath(folder);
    m_finderSync = makeFinderSync();
    m_controller.setDirectoryURLs({ fileUrl(m_root.path()), fileUrl(m_home) });
    ExtensionService service(*m_finderSync);
    const FinderMenu menu = service.MenuForMenuKind(1, uris({ folder }).constFirst(), {});
    QCOMPARE(menu.size(), served ? 1 : 0);
}

void TestFinderExtension::performRefusesSelectionsWithFolders_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::newRow("a folder among files") << QStringList { m_fileA, m_folder };
    QTest::newRow("only a folder") << QStringList { m_folder };
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("a file outside the set") << QStringList { m_outside };
}

void TestFinderExtension::performRefusesSelectionsWithFolders()
{
    QFETCH(QStringList, selection);
    Preferences::setFilesSelectionFinder({ m_fileC });
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    QVERIFY(!service.Perform(QStringLiteral("addAsTemplate"), QString(), uris(selection)));
    QCOMPARE(Preferences::filesSelectionFinder(), QStringList { m_fileC });
    QVERIFY(TestDoubles::distributedCenter()->posted.isEmpty());
}

void TestFinderExtension::spanishUser()
{
    TestDoubles::languages().list = { QStringLiteral("es-ES") };
    Translations::install(TestDoubles::languages().list);
    auto restore = qScopeGuard([] {
        TestDoubles::languages().list = { QStringLiteral("en-US") };
        Translations::install(TestDoubles::languages().list);
    });
    useTable({ QStringLiteral("Document.docx") });
    m_finderSync = makeFinderSync();
    QCOMPARE(m_finderSync->customView()->findChild<QLabel *>(QStringLiteral("typeLabel"))->text(),
        QStringLiteral("Selecciona un tipo:"));
    QCOMPARE(m_finderSync->popupButton()->itemText(0), QStringLiteral("Nuevo archivo .DOCX - Documento.docx"));
    m_controller.setRequest(fileUrl(m_home), {});
    QCOMPARE(m_finderSync->menuForMenuKind(FinderSync::contextualMenuForContainer).value(0).title,
        QStringLiteral("Papernest..."));
    m_controller.setRequest({}, fileUrls({ m_fileA }));
    QCOMPARE(m_finderSync->menuForMenuKind(FinderSync::contextualMenuForItems).value(0).title,
        QStringLiteral("Añadir como plantilla"));

    m_controller.setRequest(fileUrl(m_home), {});
    panels->queueSaveAnswer(0);
    QVERIFY(m_finderSync->createNewFile());
    QTRY_COMPARE(m_finderSync->isShowing(), std::optional<bool>(false));
    QVERIFY(panels->log().contains(QStringLiteral("title:Guardar nuevo archivo como...")));
}

void TestFinderExtension::idleExitWaitsForThePanel()
{
    useTable({ QStringLiteral("Document.docx") });
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    QSignalSpy idle(&service, &ExtensionService::idle);
    panels->holdCompletions(true);
    QVERIFY(service.Perform(QStringLiteral("createNewFile"), uris({ m_home }).constFirst(), {}));
    QTRY_VERIFY(panels->hasPending());
    service.idleTimeoutReached();
    QCOMPARE(idle.count(), 0);
    QVERIFY(panels->completePending(0));
    panels->holdCompletions(false);
    service.idleTimeoutReached();
    QCOMPARE(idle.count(), 1);
}

void TestFinderExtension::mountInfoLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("type");

    QTest::newRow("plain") << QByteArray("28 1 254:0 / / rw,relatime - ext4 /dev/vda rw") << "/"
                           << "ext4";
    QTest::newRow("optional fields") << QByteArray(
        "31 28 8:17 / /media/u/STICK rw shared:7 master:2 - vfat /dev/sdb1 rw")
                                     << "/media/u/STICK"
                                     << "vfat";
    QTest::newRow("escaped space, tab, backslash")
        << QByteArray("40 28 8:17 / /media/My\\040Disk\\011x\\134y rw - exfat /dev/sdc1 rw") << "/media/My Disk\tx\\y"
        << "exfat";
    QTest::newRow("UTF-8 name") << QByteArray("41 28 8:18 / /media/\xc3\xa9t\xc3\xa9 rw - ext4 /dev/sdd1 rw")
                                << QString::fromUtf8("/media/été") << "ext4";
    QTest::newRow("no separator") << QByteArray("42 28 8:17 / /mnt rw ext4 /dev/sdb1 rw") << QString() << QString();
    QTest::newRow("too short") << QByteArray("43 28 8:17 / /mnt") << QString() << QString();
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TestFinderExtension::mountInfoLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, mountPoint);
    QFETCH(QString, type);
    const QList<Volumes::Mount> mounts = Volumes::parseMountInfo(line + '\n');
    if (mountPoint.isEmpty()) {
        QVERIFY(mounts.isEmpty());
        return;
    }
    QCOMPARE(mounts.size(), 1);
    QCOMPARE(mounts.constFirst().mountPoint, mountPoint);
    QCOMPARE(mounts.constFirst().fileSystemType, type);
}

void TestFinderExtension::fileSystemTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("real");
    for (const char *type : { "ext4", "btrfs", "xfs", "vfat", "exfat", "ntfs3", "fuseblk", "iso9660", "zfs", "f2fs" })
        QTest::newRow(type) << QString::fromLatin1(type) << true;
    for (const char *type : { "proc", "sysfs", "tmpfs", "cgroup", "cgroup2", "overlay", "squashfs", "devtmpfs", "nfs4",
             "cifs", "fuse.sshfs", "fuse.portal", "fuse.gvfsd-fuse", "autofs" })
        QTest::newRow(type) << QString::fromLatin1(type) << false;
}

void TestFinderExtension::fileSystemTypes()
{
    QFETCH(QString, type);
    QFETCH(bool, real);
    QCOMPARE(Volumes::isRealLocalFileSystem(type), real);
}

void TestFinderExtension::localVolumesFromTheMountTable()
{
    QCOMPARE(Volumes::mountedAllVolumes(),
        fileUrls({ m_root.filePath(QStringLiteral("disk")), m_root.filePath(QStringLiteral("with space")) }));

    const QString saved = Volumes::mountTablePath();
    Volumes::setMountTablePath(m_root.filePath(QStringLiteral("no-such-table")));
    auto restore = qScopeGuard([saved] { Volumes::setMountTablePath(saved); });
    QVERIFY(Volumes::mountedAllVolumes().isEmpty());
    QVERIFY(!Volumes::mountedVolumeURLs());
}

// The table kept between menu requests is read again when it changes, and only then.
void TestFinderExtension::keptMountTableFollowsChanges()
{
    const QString saved = Volumes::mountTablePath();
    auto restore = qScopeGuard([saved] { Volumes::setMountTablePath(saved); });
    const QString path = m_root.filePath(QStringLiteral("changing-mountinfo"));
    const auto mountPoints = [] {
        QStringList points;
        for (const Volumes::Mount &mount : Volumes::currentMountTable().value_or(QList<Volumes::Mount>()))
            points.append(mount.mountPoint);
        return points;
    };
    TestEnvironment::writeFile(path, "28 1 254:0 / /first rw - ext4 /dev/vda rw\n");
    Volumes::setMountTablePath(path);
    QCOMPARE(mountPoints(), QStringList{QStringLiteral("/first")});
    QCOMPARE(mountPoints(), QStringList{QStringLiteral("/first")});
    // Replaced, as the kernel's table changes: the new contents, whatever their size.
    QFile::remove(path);
    TestEnvironment::writeFile(path, "28 1 254:0 / /other rw - ext4 /dev/vda rw\n29 28 0:26 / /ram rw - tmpfs tmpfs rw\n");
    QCOMPARE(mountPoints(), (QStringList{QStringLiteral("/other"), QStringLiteral("/ram")}));
    // The kernel's own table: what /proc says now.
    Volumes::setMountTablePath(QStringLiteral("/proc/self/mountinfo"));
    QStringList now;
    for (const Volumes::Mount &mount : Volumes::readMountTable(QStringLiteral("/proc/self/mountinfo")).value_or(QList<Volumes::Mount>()))
        now.append(mount.mountPoint);
    QVERIFY(!now.isEmpty());
    QCOMPARE(mountPoints(), now);
    QCOMPARE(mountPoints(), now);
}

void TestFinderExtension::usbVolumesFromUDisks()
{
    QCOMPARE(Volumes::mountedVolumes(),
        fileUrls({ volumePath(QStringLiteral("stick")), volumePath(QStringLiteral("vault")) }));
    const auto all = Volumes::mountedVolumeURLs();
    QVERIFY(all);
    for (const char *name : { "stick", "vault", "hidden", "system", "internal", "nodrive" })
        QVERIFY2(all->contains(fileUrl(volumePath(QString::fromLatin1(name)))), name);
    QVERIFY(all->contains(fileUrl(m_root.filePath(QStringLiteral("disk")))));
}

void TestFinderExtension::startUpSet()
{
    m_finderSync = makeFinderSync();
    const QSet<QUrl> expected { fileUrl(m_home), fileUrl(m_root.filePath(QStringLiteral("disk"))),
        fileUrl(m_root.filePath(QStringLiteral("with space"))), fileUrl(volumePath(QStringLiteral("stick"))),
        fileUrl(volumePath(QStringLiteral("vault"))) };
    QCOMPARE(m_controller.directoryURLs(), expected);
    QCOMPARE(m_finderSync->arrayPaths(), expected);
}

void TestFinderExtension::volumeEventsGrowTheSet()
{
    m_finderSync = makeFinderSync();
    ExtensionService service(*m_finderSync);
    QSignalSpy announced(&service, &ExtensionService::DirectoryURLsChanged);
    const QUrl late = fileUrl(volumePath(QStringLiteral("late")));
    const QUrl hidden = fileUrl(volumePath(QStringLiteral("hidden")));
    const QUrl noDrive = fileUrl(volumePath(QStringLiteral("nodrive")));
    QVERIFY(!m_controller.directoryURLs().contains(hidden));

    QVERIFY(addVolume(QStringLiteral("late"), QStringLiteral("usb")));
    QTRY_VERIFY(m_controller.directoryURLs().contains(late));
    QVERIFY(m_finderSync->arrayPaths().contains(late));
    // The first event's volume list brings in what the start-up listing leaves out.
    QVERIFY(m_controller.directoryURLs().contains(hidden));
    QVERIFY(m_controller.directoryURLs().contains(noDrive));
    QVERIFY(!m_finderSync->arrayPaths().contains(hidden));
    QVERIFY(!announced.isEmpty());
    QVERIFY(announced.constLast().constFirst().toStringList().contains(late.toString(QUrl::FullyEncoded)));

    QVERIFY(removeVolume(QStringLiteral("late")));
    QTRY_VERIFY(!lastEventHas(QStringLiteral("late")));
    QVERIFY(m_controller.directoryURLs().contains(late));

    // A hidden volume is only ever in the set through an event's list, so it leaves with it.
    QVERIFY(removeVolume(QStringLiteral("hidden")));
    QTRY_VERIFY(!lastEventHas(QStringLiteral("hidden")));
    QVERIFY(!m_controller.directoryURLs().contains(hidden));
    QVERIFY(m_controller.directoryURLs().contains(late));
    QVERIFY(addVolume(QStringLiteral("hidden"), QStringLiteral("usb"), true));
    QTRY_VERIFY(lastEventHas(QStringLiteral("hidden")));
}

QTEST_MAIN(TestFinderExtension)
#include "tst_finder_extension.moc"
