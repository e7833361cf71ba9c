// papernest-fm-action, the program the Dolphin, Nemo and Thunar entries run, against a fake
// extension service on the test's private bus.
#include "FakeService.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString err;
};

Run fmAction(const QStringList &arguments, const QString &workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(PN_FM_ACTION), arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString uri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// What a logged URI names, whatever its percent-encoding.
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

} // namespace

class TestFmAction : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QString m_served; // the fake serves this folder
    QString m_outside; // and not this one
    FakeService m_fake;

    QString served(const QString &name) const { return m_served + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestEnvironment::isSealed());
        QVERIFY(m_scratch.isValid());
        m_served = m_scratch.filePath(QStringLiteral("served home"));
        m_outside = m_scratch.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(served(QStringLiteral("a folder/inner"))));
        QVERIFY(QDir().mkpath(m_outside));
        QVERIFY(!TestEnvironment::writeFile(served(QStringLiteral("one.txt")), "1").isEmpty());
        QVERIFY(!TestEnvironment::writeFile(served(QStringLiteral("two words & more.md")), "2").isEmpty());
        QVERIFY(!TestEnvironment::writeFile(m_outside + QStringLiteral("/far.txt"), "3").isEmpty());
    }

    void cleanup() { m_fake.stop(); }

    void createForwardsTheFolder_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("folder");
        const QString folder = served(QStringLiteral("a folder"));
        QTest::newRow("absolute path") << folder << QString() << folder;
        QTest::newRow("trailing slash") << folder + QStringLiteral("/") << QString() << folder;
        QTest::newRow("relative path") << QStringLiteral("a folder") << m_served << folder;
        QTest::newRow("dot") << QStringLiteral(".") << folder << folder;
        QTest::newRow("file URL") << uri(folder) << QString() << folder;
        QTest::newRow("served folder itself") << m_served << QString() << m_served;
    }

    void createForwardsTheFolder()
    {
        QFETCH(QString, argument);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, folder);
        QVERIFY(m_fake.start({ QStringLiteral("--dir"), uri(m_served) }));

        const Run run = fmAction({ QStringLiteral("create"), argument }, workingDirectory);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.err, QString());

        const auto menus = m_fake.calls(QStringLiteral("MenuForMenuKind"));
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.at(0).at(1).toInt(), 1);
        QCOMPARE(pathOf(menus.at(0).at(2)), folder);
        QCOMPARE(menus.at(0).at(3).toArray().size(), 0);
        const auto performs = m_fake.calls(QStringLiteral("Perform"));
        QCOMPARE(performs.size(), 1);
        QCOMPARE(performs.at(0).at(1).toString(), QStringLiteral("createNewFile"));
        QCOMPARE(pathOf(performs.at(0).at(2)), folder);
        QCOMPARE(performs.at(0).at(3).toArray().size(), 0);
    }

    void addAsTemplateForwardsTheSelectionInOrder()
    {
        QVERIFY(m_fake.start({ QStringLiteral("--dir"), uri(m_served) }));
        const QStringList files { served(QStringLiteral("two words & more.md")), served(QStringLiteral("one.txt")) };

        const Run run = fmAction(QStringList { QStringLiteral("add-as-template") } + files);
        QCOMPARE(run.code, 0);

        const auto menus = m_fake.calls(QStringLiteral("MenuForMenuKind"));
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.at(0).at(1).toInt(), 0);
        QCOMPARE(pathOf(menus.at(0).at(2)), m_served);
        QCOMPARE(pathsOf(menus.at(0).at(3)), files);
        const auto performs = m_fake.calls(QStringLiteral("Perform"));
        QCOMPARE(performs.size(), 1);
        QCOMPARE(performs.at(0).at(1).toString(), QStringLiteral("addAsTemplate"));
        QCOMPARE(pathOf(performs.at(0).at(2)), m_served);
        QCOMPARE(pathsOf(performs.at(0).at(3)), files);
    }

    // Each refusal is one line on stderr, exit 1, and no Perform reaches the service.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("fakeOptions");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("menusAsked");
        QTest::addColumn<int>("performsSent");
        const QStringList serving { QStringLiteral("--dir"), uri(m_served) };
        QTest::newRow("a folder in the selection")
            << serving
            << QStringList { QStringLiteral("add-as-template"), served(QStringLiteral("one.txt")),
                   served(QStringLiteral("a folder")) }
            << 1 << 0;
        QTest::newRow("folder outside the served set")
            << serving << QStringList { QStringLiteral("create"), m_outside } << 0 << 0;
        QTest::newRow("file outside the served set")
            << serving
            << QStringList { QStringLiteral("add-as-template"), served(QStringLiteral("one.txt")),
                   m_outside + QStringLiteral("/far.txt") }
            << 0 << 0;
        QTest::newRow("prefix of a served folder's name")
            << QStringList { QStringLiteral("--dir"), uri(served(QStringLiteral("a fold"))) }
            << QStringList { QStringLiteral("create"), served(QStringLiteral("a folder")) } << 0 << 0;
        QTest::newRow("create on a file")
            << serving << QStringList { QStringLiteral("create"), served(QStringLiteral("one.txt")) } << 0 << 0;
        QTest::newRow("create on a missing folder")
            << serving << QStringList { QStringLiteral("create"), served(QStringLiteral("gone")) } << 0 << 0;
        QTest::newRow("a remote URL") << serving
                                      << QStringList { QStringLiteral("create"), QStringLiteral("sftp://host/dir") }
                                      << 0 << 0;
        QTest::newRow("the service refuses")
            << (QStringList(serving) << QStringLiteral("--perform-result") << QStringLiteral("false"))
            << QStringList { QStringLiteral("create"), m_served } << 1 << 1;
    }

    void refusals()
    {
        QFETCH(QStringList, fakeOptions);
        QFETCH(QStringList, arguments);
        QFETCH(int, menusAsked);
        QFETCH(int, performsSent);
        QVERIFY(m_fake.start(fakeOptions));

        const Run run = fmAction(arguments);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith(QLatin1String("papernest-fm-action: ")), qPrintable(run.err));
        QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
        QCOMPARE(m_fake.calls(QStringLiteral("MenuForMenuKind")).size(), menusAsked);
        QCOMPARE(m_fake.calls(QStringLiteral("Perform")).size(), performsSent);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown verb") << QStringList { QStringLiteral("open"), m_served };
        QTest::newRow("create without folder") << QStringList { QStringLiteral("create") };
        QTest::newRow("create with two folders") << QStringList { QStringLiteral("create"), m_served, m_outside };
        QTest::newRow("add without files") << QStringList { QStringLiteral("add-as-template") };
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(m_fake.start({ QStringLiteral("--dir"), uri(m_served) }));
        const Run run = fmAction(arguments);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QLatin1String("usage:")), qPrintable(run.err));
        QCOMPARE(m_fake.calls().size(), 0);
    }

    void withoutServiceItFails()
    {
        const Run run = fmAction({ QStringLiteral("create"), m_served });
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith(QLatin1String("papernest-fm-action: ")), qPrintable(run.err));
        QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
    }
};

QTEST_GUILESS_MAIN(TestFmAction)
#include "tst_fm_action.moc"
