#include "DesktopTemplates.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"
#include "TemplateVariables.h"

#include "container/GroupContainer.h"
#include "plist/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace DesktopTemplates {
namespace {

const QString manifestName = QStringLiteral("desktop-templates.plist");
const QString kdeSourceFolder = QStringLiteral(".source");
const QString kdeEntryPrefix = QStringLiteral("papernest-");
const QString folderRole = QStringLiteral("xdg-folder");

QString manifestPath()
{
    const QString container = GroupContainer::containerPathForGroup(Papernest::groupIdentifier);
    return container.isEmpty() ? QString() : container + QLatin1Char('/') + manifestName;
}

QString home()
{
    return QDir::homePath();
}

QString configHome()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    return value.isEmpty() ? home() + QStringLiteral("/.config") : value;
}

QString dataHome()
{
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    return value.isEmpty() ? home() + QStringLiteral("/.local/share") : value;
}

// XDG_TEMPLATES_DIR as user-dirs.dirs writes it: "$HOME/Templates" or an absolute path, quoted.
QString userDirsValue()
{
    QFile file(configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("XDG_TEMPLATES_DIR=")))
            continue;
        value = line.mid(18).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (value.startsWith(QLatin1String("$HOME")))
            value = home() + value.mid(5);
    }
    return value;
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::optional<QByteArray> fileDigest(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

// One file the manifest knows: its path and the digest of what we wrote there.
struct Record {
    QString templateName;
    QString path;
    QByteArray digest;
    QString role; // "xdg", "kde-copy", "kde-entry"
};

QList<Record> loadManifest()
{
    QList<Record> records;
    const auto value = PropertyList::readFile(manifestPath());
    if (!value || value->typeId() != QMetaType::QVariantList)
        return records;
    for (const QVariant &item : value->toList()) {
        const QVariantMap map = item.toMap();
        Record record { map.value(QStringLiteral("template")).toString(), map.value(QStringLiteral("path")).toString(),
            map.value(QStringLiteral("sha256")).toString().toLatin1(), map.value(QStringLiteral("role")).toString() };
        if (!record.path.isEmpty() && QFileInfo(record.path).isAbsolute())
            records.append(record);
    }
    return records;
}

bool saveManifest(const QList<Record> &records)
{
    QVariantList list;
    for (const Record &record : records)
        list.append(QVariantMap { { QStringLiteral("template"), record.templateName },
            { QStringLiteral("path"), record.path }, { QStringLiteral("sha256"), QString::fromLatin1(record.digest) },
            { QStringLiteral("role"), record.role } });
    const QString path = manifestPath();
    return !path.isEmpty() && PropertyList::writeFile(path, list);
}

// True when the file still holds what we wrote (or is gone).
bool unchangedOrGone(const Record &record)
{
    if (!QFileInfo::exists(record.path) && !QFileInfo(record.path).isSymLink())
        return true;
    const auto now = fileDigest(record.path);
    return now && *now == record.digest;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString desktopEscape(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

QByteArray kdeEntry(const QString &templateName, const QString &copyPath)
{
    const QString icon = QMimeDatabase().mimeTypeForFile(copyPath).iconName();
    QString base = templateName;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Link\n");
    text += QStringLiteral("Name=") + desktopEscape(base) + QStringLiteral("...\n");
    text += QStringLiteral("URL=") + desktopEscape(kdeSourceFolder + QLatin1Char('/') + templateName)
        + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + icon + QLatin1Char('\n');
    text += QStringLiteral("X-Papernest-Template=") + desktopEscape(templateName) + QLatin1Char('\n');
    return text.toUtf8();
}

// The .desktop file name for a template: our prefix, the name with anything but letters, digits,
// "-", "_" and "." replaced.
QString kdeEntryName(const QString &templateName)
{
    QString name;
    for (const QChar c : templateName)
        name.append(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
                ? c
                : QLatin1Char('_'));
    return kdeEntryPrefix + name + QStringLiteral(".desktop");
}

// The keys of the "[Desktop Entry]" group, unlocalised ones only.
QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

class Publisher
{
public:
    Publisher()
        : m_old(loadManifest())
    {
        for (const Record &record : std::as_const(m_old))
            m_oldByPath.insert(normalised(record.path), record);
    }

    // Writes `bytes` at `path` unless the user has a file there; answers whether it is ours now.
    bool place(const QString &templateName, const QString &path, const QByteArray &bytes, const QString &role,
        Outcome &outcome)
    {
        const QString key = normalised(path);
        const QByteArray wanted = digest(bytes);
        const auto known = m_oldByPath.constFind(key);
        const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        if (exists && known == m_oldByPath.constEnd()) {
            outcome.skipped.append(QStringLiteral("%1: %2 is the user's own file").arg(templateName, path));
            return false;
        }
        if (exists && !unchangedOrGone(*known)) {
            // Changed by the user since: the user's file from now on, forgotten by the manifest.
            outcome.kept.append(path);
            m_kept.insert(key);
            return false;
        }
        const auto current = exists ? fileDigest(path) : std::nullopt;
        if (!current || *current != wanted) {
            QString error;
            if (!writeAtomically(path, bytes, &error)) {
                outcome.ok = false;
                outcome.error = error;
                return false;
            }
            outcome.published.append(path);
        }
        m_new.append({ templateName, path, wanted, role });
        m_kept.insert(key);
        return true;
    }

    // The folder of a category in the XDG folder (a submenu there): made when missing, and then
    // ours to take away again once empty; a folder the user had stays the user's.
    bool placeFolder(const QString &path)
    {
        const QString key = normalised(path);
        if (m_kept.contains(key))
            return true;
        const bool ours = m_oldByPath.contains(key) || !QFileInfo::exists(path);
        if (!QDir().mkpath(path))
            return false;
        if (ours) {
            m_new.append({ QString(), path, QByteArray(), folderRole });
            m_kept.insert(key);
        }
        return true;
    }

    // Removes what the old manifest had and this run did not keep: files first, then the folders
    // of ours that they leave empty (a folder the user has put something in stays).
    void removeTheRest(Outcome &outcome)
    {
        for (const Record &record : std::as_const(m_old)) {
            if (record.role != folderRole || m_kept.contains(normalised(record.path)))
                continue;
            m_folders.append(record.path);
        }
        for (const Record &record : std::as_const(m_old)) {
            if (record.role == folderRole || m_kept.contains(normalised(record.path)))
                continue;
            if (!unchangedOrGone(record)) {
                outcome.kept.append(record.path);
                continue;
            }
            if (QFileInfo::exists(record.path)) {
                if (!QFile::remove(record.path)) {
                    outcome.ok = false;
                    outcome.error = QStringLiteral("cannot remove %1").arg(record.path);
                    m_new.append(record);
                    continue;
                }
                outcome.removed.append(record.path);
            }
        }
        for (const QString &folder : std::as_const(m_folders)) {
            if (QDir().rmdir(folder))
                outcome.removed.append(folder);
        }
    }

    bool save() { return saveManifest(m_new); }

private:
    QList<Record> m_old;
    QHash<QString, Record> m_oldByPath;
    QList<Record> m_new;
    QSet<QString> m_kept;
    QStringList m_folders;
};

} // namespace

Folders folders()
{
    Folders result;
    QString xdg = userDirsValue();
    if (xdg.isEmpty())
        xdg = qEnvironmentVariable("XDG_TEMPLATES_DIR");
    if (xdg.isEmpty() && QFileInfo(home() + QStringLiteral("/Templates")).isDir())
        xdg = home() + QStringLiteral("/Templates");
    // user-dirs.dirs turns a folder off by pointing it at HOME: never publish into HOME itself.
    if (!xdg.isEmpty() && QFileInfo(xdg).isAbsolute() && normalised(xdg) != normalised(home()))
        result.xdg = normalised(xdg);
    result.kde = normalised(dataHome() + QStringLiteral("/templates"));
    return result;
}

QList<Entry> published()
{
    QList<Entry> entries;
    QHash<QString, QString> copies;
    const QList<Record> records = loadManifest();
    for (const Record &record : records) {
        if (record.role == QLatin1String("kde-copy"))
            copies.insert(record.templateName, record.path);
    }
    for (const Record &record : records) {
        if (record.role == QLatin1String("xdg"))
            entries.append({ record.templateName, record.path, {} });
        else if (record.role == QLatin1String("kde-entry"))
            entries.append({ record.templateName, record.path, copies.value(record.templateName) });
    }
    return entries;
}

Outcome publish()
{
    const Preferences::TableLock lock; // one publisher at a time, across processes
    Outcome outcome;
    const Folders where = folders();
    Publisher publisher;
    const QVariantList table = Preferences::loadTemplatesTable();
    const QStringList offered = Preferences::offeredTemplateNames(table);
    QHash<QString, QString> categories;
    for (const QVariant &row : table) {
        if (Preferences::isOffered(row) && !categories.contains(Preferences::templateName(row)))
            categories.insert(Preferences::templateName(row), Preferences::templateCategory(row));
    }
    const bool haveXdg = !where.xdg.isEmpty() && QDir().mkpath(where.xdg);
    const QString kdeSource = where.kde + QLatin1Char('/') + kdeSourceFolder;
    const bool haveKde = QDir().mkpath(kdeSource);
    if (!haveKde) {
        outcome.ok = false;
        outcome.error = QStringLiteral("cannot create %1").arg(kdeSource);
    }
    for (const QString &name : offered) {
        const QString source = FileManager::templatePath(name);
        if (TemplateVariables::hasVariables(name)) {
            outcome.skipped.append(QStringLiteral("%1: a name with variables").arg(name));
            continue;
        }
        if (!QFileInfo(source).isFile()) {
            outcome.skipped.append(QStringLiteral("%1: %2").arg(
                name, QFileInfo(source).isDir() ? QStringLiteral("a folder") : QStringLiteral("no file")));
            continue;
        }
        const auto bytes = PropertyList::readRegularFile(source, qint64(256) * 1024 * 1024);
        if (!bytes) {
            outcome.skipped.append(QStringLiteral("%1: cannot be read").arg(name));
            continue;
        }
        if (haveXdg) {
            // A category is a submenu of the file managers that read this folder: a subfolder.
            const QString category = categories.value(name);
            QString into = where.xdg;
            if (!category.isEmpty() && FileManager::isPlainFileName(category)
                && publisher.placeFolder(where.xdg + QLatin1Char('/') + category))
                into = where.xdg + QLatin1Char('/') + category;
            publisher.place(name, into + QLatin1Char('/') + name, *bytes, QStringLiteral("xdg"), outcome);
        }
        if (haveKde) {
            const QString copy = kdeSource + QLatin1Char('/') + name;
            if (publisher.place(name, copy, *bytes, QStringLiteral("kde-copy"), outcome))
                publisher.place(name, where.kde + QLatin1Char('/') + kdeEntryName(name), kdeEntry(name, copy),
                    QStringLiteral("kde-entry"), outcome);
        }
    }
    publisher.removeTheRest(outcome);
    if (!publisher.save()) {
        outcome.ok = false;
        outcome.error = QStringLiteral("cannot save %1").arg(manifestPath());
    }
    PNLog("desktop templates published", outcome.published.size(), "removed", outcome.removed.size());
    return outcome;
}

Outcome unpublish()
{
    const Preferences::TableLock lock;
    Outcome outcome;
    Publisher publisher;
    publisher.removeTheRest(outcome);
    if (!publisher.save()) {
        outcome.ok = false;
        outcome.error = QStringLiteral("cannot save %1").arg(manifestPath());
    }
    // An empty .source folder of ours goes too; anything the user keeps there stays.
    QDir().rmdir(folders().kde + QLatin1Char('/') + kdeSourceFolder);
    return outcome;
}

Outcome sync()
{
    if (!Preferences::publishDesktopTemplates())
        return {};
    return publish();
}

QStringList importCandidates()
{
    QSet<QString> ours;
    for (const Record &record : loadManifest())
        ours.insert(normalised(record.path));
    QStringList candidates;
    const Folders where = folders();
    if (!where.xdg.isEmpty()) {
        // Files in the folder and in its subfolders (the menus' submenus), in name order.
        QStringList files;
        QDirIterator it(where.xdg, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(normalised(it.next()));
        files.sort();
        for (const QString &file : std::as_const(files)) {
            if (!ours.contains(file))
                candidates.append(file);
        }
    }
    // KDE's entries name their file by URL (relative to the entry, or absolute).
    const QFileInfoList entries
        = QDir(where.kde).entryInfoList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (ours.contains(normalised(entry.absoluteFilePath())))
            continue;
        const QHash<QString, QString> desktop = desktopEntryKeys(entry.absoluteFilePath());
        if (desktop.value(QStringLiteral("Type")) != QLatin1String("Link"))
            continue;
        QString url = desktop.value(QStringLiteral("URL"));
        if (url.startsWith(QLatin1String("file://")))
            url = QUrl(url).toLocalFile();
        if (url.isEmpty())
            continue;
        const QString target = QFileInfo(url).isAbsolute() ? url : where.kde + QLatin1Char('/') + url;
        if (QFileInfo(target).isFile() && !ours.contains(normalised(target))
            && !candidates.contains(normalised(target)))
            candidates.append(normalised(target));
    }
    return candidates;
}

} // namespace DesktopTemplates
