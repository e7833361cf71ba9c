// The Nautilus module, loaded the way Nautilus loads it (tests/integrations/nautilus_harness.c),
// asked for menus with stand-in NautilusFileInfo objects, against a fake extension service.
#include "nautilus_harness.h"

#include "FakeService.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <list>
#include <vector>

namespace {

// FullyEncoded matters for the awkward names used below: "two #2.md" becomes "two%20%232.md", so
// the # can't be read as the start of a fragment.
QString uri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// A value that is no file URL comes back as a marker text holding that value, so a failing
// comparison shows what was really sent instead of an empty path.
QString pathOf(const QJsonValue &value)
{
    const QUrl url(value.toString());
    return url.isLocalFile() ? url.toLocalFile() : QStringLiteral("<not a file URL: %1>").arg(value.toString());
}

QStringList pathsOf(const QJsonValue &value)
{
    QStringList paths;
    for (const QJsonValue item : value.toArray())
        paths << pathOf(item);
    return paths;
}

QString itemProperty(int index, const char *property)
{
    // The caller owns the returned string. fromUtf8 copies it, so it can be freed before
    // returning; a null result would give an empty QString, and g_free accepts null.
    char *value = pn_harness_item_property(index, property);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Files as Nautilus would pass them; keeps the C strings alive for the call.
class Files
{
public:
    // An empty activation URI is handed over as a null pointer, not as an empty string.
    void add(const QString &uri, const QString &activationUri = QString(), bool isDirectory = false)
    {
        // The C pointers are taken from the stored bytes, not from the temporary, so they stay
        // valid as long as this object.
        m_strings.push_back(uri.toUtf8());
        const char *uriData = m_strings.back().constData();
        const char *activationData = nullptr;
        if (!activationUri.isEmpty()) {
            m_strings.push_back(activationUri.toUtf8());
            activationData = m_strings.back().constData();
        }
        m_files.push_back({ uriData, activationData, isDirectory });
    }
    // Fetch this after the last add(): a further one may reallocate the vector and leave the
    // pointer dangling.
    const PnHarnessFile *data() const { return m_files.data(); }
    int size() const { return int(m_files.size()); }

private:
    std::list<QByteArray> m_strings; // stable addresses
    std::vector<PnHarnessFile> m_files;
};

// Asks for the menu of a folder's background and returns the number of items. The Files object
// ends with this function, so its strings are only good during the call.
int backgroundItems(const QString &folderUri)
{
    Files folder;
    folder.add(folderUri, QString(), true);
    return pn_harness_background_items(folder.data());
}

// Runs GLib's and Qt's events until `done` holds; false when it does not within 20 s.
bool waitFor(const std::function<bool()> &done)
{
    // The condition is tested once per round, after both event loops have run, so `done` must bear
    // being called many times. Some callers pass one that asks the module for a menu each round.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        pn_harness_iterate();
        QCoreApplication::processEvents();
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

// The module is loaded once and stays loaded across the tests, while each test that needs a
// service starts its own fake. What the module has learned about a service must therefore be gone
// before the next test, which cleanup() waits for.
class TestNautilus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QString m_served;
    QString m_outside;
    FakeService m_fake;

    QString served(const QString &name) const { return m_served + QLatin1Char('/') + name; }

    // Starting the process isn't enough: the module must have noticed the service too, or a menu
    // asked for right afterwards could come back empty for the wrong reason.
    bool startFake(const QStringList &options)
    {
        return m_fake.start(options) && pn_harness_wait_for_service(TRUE, 20000);
    }

    bool startServing(const QStringList &more = {})
    {
        return startFake(QStringList { QStringLiteral("--dir"), uri(m_served) } + more);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first, because a failed QVERIFY leaves the function before any file is written
        // or the module is loaded.
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(m_scratch.isValid());
        m_served = m_scratch.filePath(QStringLiteral("served home"));
        m_outside = m_scratch.filePath(QStringLiteral("elsewhere"));
        // mkpath creates missing parents, so this makes the served folder as well.
        QVERIFY(QDir().mkpath(served(QStringLiteral("a folder"))));
        QVERIFY(QDir().mkpath(m_outside));
        QVERIFY(!TestEnvironment::writeFile(served(QStringLiteral("one.txt")), "1").isEmpty());
        QVERIFY(!TestEnvironment::writeFile(served(QStringLiteral("two #2.md")), "2").isEmpty());

        char *error = nullptr;
        const bool loaded = pn_harness_load(PN_NAUTILUS_MODULE, &error);
        QVERIFY2(loaded, error);
    }

    void cleanupTestCase() { pn_harness_unload(); }

    // Runs after failed tests too. Waiting for the module to see the service go keeps the next
    // startFake() from being satisfied by the old one.
    void cleanup()
    {
        m_fake.stop();
        QVERIFY(pn_harness_wait_for_service(FALSE, 20000));
    }

    void withoutServiceThereIsNoMenu()
    {
        QCOMPARE(backgroundItems(uri(m_served)), 0);
        Files files;
        files.add(uri(served(QStringLiteral("one.txt"))));
        QCOMPARE(pn_harness_file_items(files.data(), files.size()), 0);
    }

    void backgroundItemCreatesInThatFolder()
    {
        QVERIFY(startServing());
        const QString folder = served(QStringLiteral("a folder"));

        QCOMPARE(backgroundItems(uri(folder)), 1);
        QCOMPARE(itemProperty(0, "label"), QStringLiteral("Papernest..."));
        QCOMPARE(itemProperty(0, "icon"), QStringLiteral("papernest"));
        // Arguments of a recorded call are read from index 1: the menu kind (1 for a background, 0
        // for selected files), the target folder, then the selected items.
        const auto menus = m_fake.calls(QStringLiteral("MenuForMenuKind"));
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.at(0).at(1).toInt(), 1);
        QCOMPARE(pathOf(menus.at(0).at(2)), folder);
        QCOMPARE(menus.at(0).at(3).toArray().size(), 0);

        pn_harness_activate(0);
        // The call reaches the fake through the event loops, so it has to be polled for rather
        // than compared at once.
        QVERIFY(waitFor([this] { return m_fake.calls(QStringLiteral("Perform")).size() == 1; }));
        const QJsonArray perform = m_fake.calls(QStringLiteral("Perform")).constFirst();
        QCOMPARE(perform.at(1).toString(), QStringLiteral("createNewFile"));
        QCOMPARE(pathOf(perform.at(2)), folder);
        QCOMPARE(perform.at(3).toArray().size(), 0);
    }

    // Each file: URI, activation URI ("" = the same), "d" for a folder.
    void fileItems_data()
    {
        // The first three lists run in parallel: entry i of each describes the same file.
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QStringList>("activationUris");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("menusAsked");
        QTest::addColumn<QStringList>("performedPaths"); // empty: no item
        const QString one = served(QStringLiteral("one.txt"));
        const QString two = served(QStringLiteral("two #2.md"));
        const QString folder = served(QStringLiteral("a folder"));
        // The order is deliberately not alphabetical, so a module that sorted the selection would
        // fail.
        QTest::newRow("two files, in selection order")
            << QStringList { uri(two), uri(one) } << QStringList { QString(), QString() }
            << QStringList { QString(), QString() } << 1 << QStringList { two, one };
        // Both items are served, so the service is asked once, yet no item results. The rows with
        // 0 questions end without a menu before the service is involved.
        QTest::newRow("a file and a folder")
            << QStringList { uri(one), uri(folder) } << QStringList { QString(), QString() }
            << QStringList { QString(), QStringLiteral("d") } << 1 << QStringList();
        QTest::newRow("recent view: the activation URI is the file")
            << QStringList { QStringLiteral("recent:///f0a1") } << QStringList { uri(one) } << QStringList { QString() }
            << 1 << QStringList { one };
        QTest::newRow("remote file: nothing local to ask about")
            << QStringList { QStringLiteral("sftp://host/notes.txt") } << QStringList { QString() }
            << QStringList { QString() } << 0 << QStringList();
        // A single outside item rules out the whole selection, not just itself. The file is never
        // created; only its URI counts.
        QTest::newRow("one item outside the served set")
            << QStringList { uri(one), uri(m_outside + QStringLiteral("/far.txt")) }
            << QStringList { QString(), QString() } << QStringList { QString(), QString() } << 0 << QStringList();
    }

    void fileItems()
    {
        QFETCH(QStringList, uris);
        QFETCH(QStringList, activationUris);
        QFETCH(QStringList, kinds);
        QFETCH(int, menusAsked);
        QFETCH(QStringList, performedPaths);
        QVERIFY(startServing());
        Files files;
        for (qsizetype i = 0; i < uris.size(); ++i)
            files.add(uris.at(i), activationUris.at(i), kinds.at(i) == QLatin1String("d"));

        const int count = pn_harness_file_items(files.data(), files.size());
        QCOMPARE(m_fake.calls(QStringLiteral("MenuForMenuKind")).size(), menusAsked);
        // Rows that expect no item end here, with the number of questions already checked.
        if (performedPaths.isEmpty()) {
            QCOMPARE(count, 0);
            return;
        }
        QCOMPARE(count, 1);
        QCOMPARE(itemProperty(0, "label"), QStringLiteral("Add as Template"));
        const QJsonArray menu = m_fake.calls(QStringLiteral("MenuForMenuKind")).constFirst();
        QCOMPARE(menu.at(1).toInt(), 0);
        // The selected files lie directly in the served folder, so the expected target is both
        // their parent and the served root.
        QCOMPARE(pathOf(menu.at(2)), m_served);

        pn_harness_activate(0);
        QVERIFY(waitFor([this] { return m_fake.calls(QStringLiteral("Perform")).size() == 1; }));
        const QJsonArray perform = m_fake.calls(QStringLiteral("Perform")).constFirst();
        QCOMPARE(perform.at(1).toString(), QStringLiteral("addAsTemplate"));
        QCOMPARE(pathOf(perform.at(2)), m_served);
        QCOMPARE(pathsOf(perform.at(3)), performedPaths);
    }

    void outsideTheServedSetTheServiceIsNotAsked()
    {
        QVERIFY(startServing());
        QCOMPARE(backgroundItems(uri(m_outside)), 0);
        // A name that merely starts like a served folder is not inside it.
        QCOMPARE(backgroundItems(uri(m_served + QStringLiteral(" 2"))), 0);
        // The zero counts above could also come from an empty answer; only this shows that the
        // service was never asked.
        QCOMPARE(m_fake.calls(QStringLiteral("MenuForMenuKind")).size(), 0);
    }

    void servedSetFollowsTheService()
    {
        QVERIFY(startServing());
        QCOMPARE(backgroundItems(uri(m_outside)), 0);

        QVERIFY(m_fake.setDirectoryURLs({ uri(m_served), uri(m_outside) }));
        QVERIFY(waitFor([this] { return backgroundItems(uri(m_outside)) == 1; }));

        // The new set replaces the old one: the first folder, served until now, has to lose its
        // menu.
        QVERIFY(m_fake.setDirectoryURLs({ uri(m_outside) }));
        QVERIFY(waitFor([this] { return backgroundItems(uri(m_served)) == 0; }));

        // A new owner of the name brings its own set; nothing of the old one's is kept.
        m_fake.stop();
        // Without this wait, startFake() could return while the module still sees the old service.
        QVERIFY(pn_harness_wait_for_service(FALSE, 20000));
        QVERIFY(startFake({ QStringLiteral("--dir"), uri(served(QStringLiteral("a folder"))) }));
        // This folder was in the last set of the stopped service, so a menu here would mean that
        // set had survived.
        QCOMPARE(backgroundItems(uri(m_outside)), 0);
        QCOMPARE(backgroundItems(uri(served(QStringLiteral("a folder")))), 1);
    }

    // A service that does not answer in time costs one short wait, then no menu; it is not
    // asked again until another process owns the name.
    void slowServiceGivesNoMenu()
    {
        QVERIFY(startServing({ QStringLiteral("--slow-menu-ms"), QStringLiteral("2000") }));
        QCOMPARE(backgroundItems(uri(m_served)), 0);
        // Proves that the empty menu followed a real question, not a folder taken for unserved.
        QVERIFY(waitFor([this] { return m_fake.calls(QStringLiteral("MenuForMenuKind")).size() == 1; }));
        QCOMPARE(backgroundItems(uri(m_served)), 0);
        Files files;
        files.add(uri(served(QStringLiteral("one.txt"))));
        QCOMPARE(pn_harness_file_items(files.data(), files.size()), 0);
        QVERIFY(m_fake.quit());
        // Still one call after a second background request and a file request: neither reached the
        // service.
        QCOMPARE(m_fake.calls(QStringLiteral("MenuForMenuKind")).size(), 1);
        QVERIFY(pn_harness_wait_for_service(FALSE, 20000));

        // The module was not reloaded, so getting an item again shows that the refusal ended with
        // the old process.
        QVERIFY(startServing());
        QCOMPARE(backgroundItems(uri(m_served)), 1);
    }
};

// Guiless gives the tests a QCoreApplication, enough for processEvents() and usable without a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestNautilus)
#include "tst_nautilus.moc"
