/*
 * Checks the dialog in which a cloud folder is picked, together with the lookup that suggests
 * folders from the configuration of sync clients. A fixture writes configuration for four clients
 * and returns the suggestions expected from it; the tests compare these with CloudFolder's answer
 * or with the rows of the chooser. File panels are replaced by a scripted object that answers from
 * a queue, so no test waits for a user. The home directory, the stored choice and the scripted
 * panels are shared by the tests, which is why init() clears them before each one.
 */
#include "CloudFolder.h"
#include "CloudFolderChooser.h"

#include "Panels.h"
#include "ScriptedPanels.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

using Suggestions = QList<CloudFolder::Suggestion>;

QString home(const QString &relative)
{
    return QDir::homePath() + QLatin1Char('/') + relative;
}

QString made(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// Covers both places that can hold configuration, the XDG folder and ~/.config, as well as
// ~/Dropbox. Other folders the fixture makes, such as ~/Sync, stay on disk, so a later test may
// run with them present but named by no configuration.
void removeSyncClientFiles()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString &path : {config + QStringLiteral("/Nextcloud"), home(QStringLiteral(".config")), home(QStringLiteral(".dropbox")),
                                home(QStringLiteral("Dropbox")), qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/syncthing")})
        QDir(path).removeRecursively();
}

QStringList rowFolders(const CloudFolderChooser &chooser)
{
    // The path is read from Qt::UserRole rather than from the text on display, so the wording of a
    // row can change without touching the tests.
    QStringList folders;
    for (int row = 0; row < chooser.folderList()->count(); ++row)
        folders.append(chooser.folderList()->item(row)->data(Qt::UserRole).toString());
    return folders;
}

} // namespace

class TestCloudFolderChooser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void suggestionsFromTheSyncClientsConfiguration();
    void chooserListsTheFolderInUseFirstAndStoresTheChoice();
    void browsingAsksForFoldersOnly();
    void openICloudPreferencesAnswersWhetherAFolderWasStored();
    void noSyncClientLeavesOnlyBrowsing();

private:
    Suggestions writeSyncClientFiles();
    // Not owned: the registry takes the object over in initTestCase(), and this pointer serves to
    // queue answers and read back requests.
    ScriptedPanels *m_panels = nullptr;
};

void TestCloudFolderChooser::initTestCase()
{
    // init() deletes folders under the home directory recursively, so this check has to come
    // first. When it fails, QtTest runs none of the test functions.
    QVERIFY(TestEnvironment::isSealed());
    auto panels = std::make_unique<ScriptedPanels>();
    // The pointer has to be taken before the move, which leaves the unique_ptr empty.
    m_panels = panels.get();
    PanelsRegistry::setPanels(std::move(panels));
}

void TestCloudFolderChooser::init()
{
    removeSyncClientFiles();
    CloudFolder::forgetChosenFolder();
    m_panels->clear();
}

// Creates the folders, writes the configuration that names them and returns the suggestions in the
// order suggestedFolders() is expected to give: Nextcloud, ownCloud, Syncthing, Dropbox. The
// folder ~/gone is named but not created, so it is absent from the result.
Suggestions TestCloudFolderChooser::writeSyncClientFiles()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The runner keeps XDG folders outside HOME: both places are read.
    const QString nextcloud = made(home(QStringLiteral("Nextcloud Ü")));
    const QString virtualFiles = made(home(QStringLiteral("NC-files")));
    const QString owncloud = made(home(QStringLiteral("ownCloud")));
    const QString sync = made(home(QStringLiteral("Sync")));
    // The path keeps its ".." here; the cleaned form is what goes into the XML and what is
    // expected back.
    const QString elsewhere = made(state + QStringLiteral("/../shared sync"));
    const QString dropbox = made(home(QStringLiteral("Dropbox")));
    const QString work = made(home(QStringLiteral("Dropbox (Work)")));

    // The first path ends in a slash and is expected back without one. The third stands under
    // FoldersWithPlaceholders, a group that has to be read like Folders.
    TestEnvironment::writeFile(config + QStringLiteral("/Nextcloud/nextcloud.cfg"),
                               QStringLiteral("[General]\nclientVersion=3.7.3\n\n[Accounts]\n"
                                              "0\\Folders\\1\\localPath=%1/\n"
                                              "0\\Folders\\1\\targetPath=/\n"
                                              "0\\Folders\\3\\localPath=%2\n"
                                              "0\\FoldersWithPlaceholders\\2\\localPath=%3\n"
                                              "0\\url=https://cloud.example.com\nversion=2\n")
                                   .arg(nextcloud, home(QStringLiteral("gone")), virtualFiles)
                                   .toUtf8());
    // The second account names the Nextcloud folder again. The expected list holds that folder
    // once, under Nextcloud, so a duplicate goes to the client that comes first.
    TestEnvironment::writeFile(home(QStringLiteral(".config/ownCloud/owncloud.cfg")),
                               QStringLiteral("[Accounts]\n0\\Folders\\1\\localPath=%1\n1\\Folders\\1\\localPath=%2\n")
                                   .arg(owncloud, nextcloud)
                                   .toUtf8());
    // The tilde in ~/Sync has to be expanded to the home directory. The second path depends on
    // where the tests run, so it is escaped before it goes into an XML attribute.
    TestEnvironment::writeFile(state + QStringLiteral("/syncthing/config.xml"),
                               QStringLiteral("<configuration version=\"37\">\n"
                                              "  <folder id=\"default\" label=\"Sync\" path=\"~/Sync\" type=\"sendreceive\">\n"
                                              "    <device id=\"ABC\"></device>\n  </folder>\n"
                                              "  <folder id=\"other\" path=\"%1\" type=\"receiveonly\"></folder>\n"
                                              "  <device id=\"ABC\" name=\"laptop\"></device>\n</configuration>\n")
                                   .arg(QDir::cleanPath(elsewhere).toHtmlEscaped())
                                   .toUtf8());
    // The personal account is written first, yet the expected list has the business folder ahead
    // of it: the result does not follow the order of this text.
    TestEnvironment::writeFile(home(QStringLiteral(".dropbox/info.json")),
                               QStringLiteral("{\"personal\": {\"path\": \"%1\", \"host\": 1}, \"business\": {\"path\": \"%2\"}}")
                                   .arg(dropbox, work)
                                   .toUtf8());
    return {{QDir::cleanPath(nextcloud), QStringLiteral("Nextcloud")},
            {virtualFiles, QStringLiteral("Nextcloud")},
            {owncloud, QStringLiteral("ownCloud")},
            {sync, QStringLiteral("Syncthing")},
            {QDir::cleanPath(elsewhere), QStringLiteral("Syncthing")},
            {work, QStringLiteral("Dropbox")},
            {dropbox, QStringLiteral("Dropbox")}};
}

void TestCloudFolderChooser::suggestionsFromTheSyncClientsConfiguration()
{
    const Suggestions expected = writeSyncClientFiles();
    const Suggestions found = CloudFolder::suggestedFolders();
    // Client and path are joined into one string per suggestion, so a failing QCOMPARE shows the
    // first pair that differs and its position.
    QStringList shown;
    for (const CloudFolder::Suggestion &suggestion : found)
        shown.append(suggestion.client + QLatin1Char(' ') + suggestion.path);
    QStringList wanted;
    for (const CloudFolder::Suggestion &suggestion : expected)
        wanted.append(suggestion.client + QLatin1Char(' ') + suggestion.path);
    QCOMPARE(shown, wanted);
}

void TestCloudFolderChooser::chooserListsTheFolderInUseFirstAndStoresTheChoice()
{
    const Suggestions suggestions = writeSyncClientFiles();
    QTemporaryDir inUse;
    QVERIFY(CloudFolder::setChosenFolder(inUse.path()));

    CloudFolderChooser chooser;
    // Eight rows are expected: the folder in use, then the seven suggestions in their own order.
    QStringList expected{QDir::cleanPath(inUse.path())};
    for (const CloudFolder::Suggestion &suggestion : suggestions)
        expected.append(suggestion.path);
    QCOMPARE(rowFolders(chooser), expected);
    QCOMPARE(chooser.selectedFolder(), expected.constFirst());

    // Row 0 is the folder in use, so row 3 is the third suggestion, the ownCloud folder. click()
    // is handled before it returns, so the result and the stored folder can be read at once,
    // without exec().
    chooser.folderList()->setCurrentRow(3);
    chooser.chooseButton()->click();
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(CloudFolder::chosenFolder(), expected.at(3));
}

void TestCloudFolderChooser::browsingAsksForFoldersOnly()
{
    QTemporaryDir picked;
    CloudFolderChooser chooser;
    // An answer without a path must leave the selection empty. No client configuration exists
    // here, so there is no row that could be selected instead.
    m_panels->queueOpenAnswer({});
    chooser.browseButton()->click();
    QCOMPARE(chooser.selectedFolder(), QString());
    QVERIFY(!chooser.chooseButton()->isEnabled());

    m_panels->queueOpenAnswer({picked.path()});
    chooser.browseButton()->click();
    const OpenPanelRequest request = m_panels->lastOpenRequest();
    QVERIFY(request.canChooseDirectories);
    QVERIFY(!request.canChooseFiles);
    QVERIFY(!request.allowsMultipleSelection);
    QCOMPARE(chooser.selectedFolder(), QDir::cleanPath(picked.path()));
    QVERIFY(chooser.chooseButton()->isEnabled());
    // Browsing only selects. The folder is stored when the choose button is clicked, as the last
    // two lines show.
    QCOMPARE(CloudFolder::chosenFolder(), QString());

    chooser.chooseButton()->click();
    QCOMPARE(CloudFolder::chosenFolder(), QDir::cleanPath(picked.path()));
}

void TestCloudFolderChooser::openICloudPreferencesAnswersWhetherAFolderWasStored()
{
    const Suggestions suggestions = writeSyncClientFiles();
    bool accept = true;
    QTimer answer;
    // openICloudPreferences() blocks until its dialog closes, so the dialog has to be answered
    // from a timer that fires in its event loop. A tick that finds no chooser does nothing and the
    // next one tries again.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *chooser = qobject_cast<CloudFolderChooser *>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        if (accept) {
            // Nothing is in use at the first call, so the rows are the suggestions alone and row 1
            // is suggestions.at(1), not shifted by one as in the test above.
            chooser->folderList()->setCurrentRow(1);
            chooser->chooseButton()->click();
        } else {
            chooser->reject();
        }
    });
    answer.start(20);

    QVERIFY(CloudFolderChooser::openICloudPreferences());
    QCOMPARE(CloudFolder::chosenFolder(), suggestions.at(1).path);

    // The timer keeps running and the lambda reads this flag by reference, so the second dialog is
    // rejected. The folder stored by the first call has to survive that.
    accept = false;
    QVERIFY(!CloudFolderChooser::openICloudPreferences());
    QCOMPARE(CloudFolder::chosenFolder(), suggestions.at(1).path);
}

void TestCloudFolderChooser::noSyncClientLeavesOnlyBrowsing()
{
    CloudFolderChooser chooser;
    QCOMPARE(chooser.folderList()->count(), 0);
    // isVisibleTo() tells whether the label would show if the dialog did, so it works on a chooser
    // that is never shown.
    QVERIFY(chooser.noneFoundLabel()->isVisibleTo(&chooser));
    QVERIFY(!chooser.chooseButton()->isEnabled());
    // accept() is called directly, past the disabled button: even then, nothing may be stored when
    // nothing is selected.
    chooser.accept();
    QCOMPARE(CloudFolder::chosenFolder(), QString());

    // Once a folder has been browsed to, there is something to choose: the note goes.
    const QString folder = QDir::homePath() + QStringLiteral("/Sync");
    QVERIFY(QDir().mkpath(folder));
    m_panels->queueOpenAnswer({folder});
    chooser.browse();
    QCOMPARE(chooser.selectedFolder(), folder);
    QVERIFY(!chooser.noneFoundLabel()->isVisibleTo(&chooser));
    QVERIFY(chooser.chooseButton()->isEnabled());
    chooser.accept();
    QCOMPARE(CloudFolder::chosenFolder(), folder);

    // Opened again with that folder in use and still no sync client: no "none found" either.
    CloudFolderChooser again;
    // The single row is the folder in use; no suggestion is behind it.
    QCOMPARE(again.folderList()->count(), 1);
    QVERIFY(!again.noneFoundLabel()->isVisibleTo(&again));
    CloudFolder::forgetChosenFolder();
}

// The chooser is a widget, so the test needs the QApplication this macro creates. The moc file is
// included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCloudFolderChooser)
#include "tst_cloudfolderchooser.moc"
