#include "CloudFolder.h"

#include "Constants.h"
#include "PNLog.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "defaults/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const QString CloudFolder::folderKey = QStringLiteral("cloudFolder");
const QString CloudFolder::containerName = QStringLiteral("iCloud.com.tamberlin.papernest");
const QString CloudFolder::documentsName = QStringLiteral("Documents");

namespace {

bool isDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool makeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || (errno == EEXIST && isDirectory(path)))
        return true;
    PNLog("cannot create", path, std::strerror(errno));
    return false;
}

QStringList uniqueFolders(const QStringList &folders)
{
    QStringList result;
    for (const QString &folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        if (!folder.isEmpty() && !result.contains(clean))
            result.append(clean);
    }
    return result;
}

QStringList configFolders()
{
    return uniqueFolders({QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                          QDir::homePath() + QStringLiteral("/.config")});
}

QStringList stateFolders()
{
    QStringList folders;
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        folders.append(state);
    folders.append(QDir::homePath() + QStringLiteral("/.local/state"));
    return uniqueFolders(folders);
}

QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// The "localPath" values of a desktop client's account file (an INI file written by QSettings:
// [Accounts] 0\Folders\1\localPath=...).
QStringList localPathsIn(const QString &configFile)
{
    if (!QFileInfo(configFile).isFile())
        return {};
    QSettings settings(configFile, QSettings::IniFormat);
    QStringList paths;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        if (key == QLatin1String("localPath") || key.endsWith(QLatin1String("/localPath")))
            paths.append(settings.value(key).toString());
    }
    return paths;
}

QStringList syncthingFoldersIn(const QString &configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("folder")) {
            const QString path = xml.attributes().value(QLatin1String("path")).toString();
            if (!path.isEmpty())
                paths.append(expandHome(path));
        }
    }
    if (xml.hasError())
        PNLog("syncthing configuration unreadable:", configFile, xml.errorString());
    return paths;
}

// ~/.dropbox/info.json: {"personal": {"path": "/home/me/Dropbox", ...}, "business": {...}}
QStringList dropboxFolders()
{
    QStringList paths;
    QFile info(QDir::homePath() + QStringLiteral("/.dropbox/info.json"));
    if (info.open(QIODevice::ReadOnly)) {
        const QJsonObject accounts = QJsonDocument::fromJson(info.readAll()).object();
        for (auto it = accounts.begin(); it != accounts.end(); ++it) {
            const QString path = it.value().toObject().value(QLatin1String("path")).toString();
            if (!path.isEmpty())
                paths.append(path);
        }
    }
    paths.append(QDir::homePath() + QStringLiteral("/Dropbox"));
    return paths;
}

} // namespace

Defaults &CloudFolder::store()
{
    const QString running = Bundle::identifier();
    if (running.isEmpty() || running == Papernest::appBundleIdentifier)
        return Platform::standardDefaults();
    return Platform::suiteDefaults(Papernest::appBundleIdentifier);
}

QString CloudFolder::chosenFolder()
{
    return store().stringForKey(folderKey);
}

bool CloudFolder::setChosenFolder(const QString &path)
{
    if (!isDirectory(path))
        return false;
    Defaults &defaults = store();
    defaults.setObject(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), folderKey);
    return defaults.synchronize();
}

void CloudFolder::forgetChosenFolder()
{
    Defaults &defaults = store();
    defaults.removeObject(folderKey);
    defaults.synchronize();
}

QString CloudFolder::containerPath()
{
    const QString chosen = chosenFolder();
    if (chosen.isEmpty()) {
        PNLog("no cloud folder chosen");
        return {};
    }
    if (!isDirectory(chosen) || ::access(QFile::encodeName(chosen).constData(), W_OK | X_OK) != 0) {
        PNLog("cloud folder missing or not writable:", chosen);
        return {};
    }
    const QString container = chosen + QLatin1Char('/') + containerName;
    if (!makeFolder(container) || !makeFolder(container + QLatin1Char('/') + documentsName))
        return {};
    return container;
}

QList<CloudFolder::Suggestion> CloudFolder::suggestedFolders()
{
    QList<QPair<QString, QStringList>> found;
    QStringList nextcloud, owncloud, syncthing;
    for (const QString &config : configFolders()) {
        nextcloud += localPathsIn(config + QStringLiteral("/Nextcloud/nextcloud.cfg"));
        owncloud += localPathsIn(config + QStringLiteral("/ownCloud/owncloud.cfg"));
    }
    QStringList syncthingConfigs;
    for (const QString &state : stateFolders())
        syncthingConfigs.append(state + QStringLiteral("/syncthing/config.xml"));
    for (const QString &config : configFolders())
        syncthingConfigs.append(config + QStringLiteral("/syncthing/config.xml"));
    for (const QString &file : std::as_const(syncthingConfigs))
        syncthing += syncthingFoldersIn(file);
    found = {{QStringLiteral("Nextcloud"), nextcloud},
             {QStringLiteral("ownCloud"), owncloud},
             {QStringLiteral("Syncthing"), syncthing},
             {QStringLiteral("Dropbox"), dropboxFolders()}};

    QList<Suggestion> suggestions;
    QStringList seen;
    for (const auto &[client, paths] : std::as_const(found)) {
        for (const QString &path : paths) {
            if (path.isEmpty() || !QDir::isAbsolutePath(path) || !isDirectory(path))
                continue;
            const QString clean = QDir::cleanPath(path);
            if (seen.contains(clean))
                continue;
            seen.append(clean);
            suggestions.append({clean, client});
        }
    }
    return suggestions;
}
