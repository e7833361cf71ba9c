#include "Preferences.h"
#include "TemplateIntake.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "TableBytes.h"
#include "UniqueFd.h"

#include "Platform.h"
#include "bundle/Bundle.h"
#include "defaults/Defaults.h"
#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const QString keyLaunchAtLogin = QStringLiteral("loginPapernest");
const QString keyActiveSound = QStringLiteral("activeSound");
const QString keyEnableDoubleClick = QStringLiteral("enableDoubleClick");
const QString keyEnableHidePopup = QStringLiteral("enableHidePopup");
const QString keyRevealInFinder = QStringLiteral("reavealInFinder");
const QString keyOpenFileWhenCreated = QStringLiteral("openFileWhenCreated");
const QString keyFirstBoot = QStringLiteral("firstBootPapernest");
const QString keyTemplatesTable = QStringLiteral("templatesTablePreferences");
const QString keyFadeTouchBar = QStringLiteral("fadeTouchBar");
const QString keyShowTitleButtons = QStringLiteral("showTitleButtonsTouchBar");
const QString keyEnableTouchBar = QStringLiteral("enableTouchBar");
const QString keyPopUpBehaviour = QStringLiteral("pop-up-behaviour");
const QString keyFilesSelectionFinder = QStringLiteral("array-files-selection-finder");
const QString keyAcceptFolders = QStringLiteral("acceptFoldersAsTemplates");
const QString keyPublishDesktopTemplates = QStringLiteral("publishDesktopTemplates");

const QString columnTemplate = QStringLiteral("templateColumn");
const QString columnEnabled = QStringLiteral("enableColumn");
const QString columnActive = QStringLiteral("active");

using Type = Preferences::Setting::Type;

bool storedBool(const QString &key)
{
    return Preferences::sharedDefaults().boolForKey(key);
}

// Stores one value and synchronizes; a value that could not be stored is dropped again, so
// that nothing (AppSettings, the next write) sees a change that was not saved.
bool storeObject(const QString &key, const QVariant &value)
{
    Defaults &defaults = Preferences::sharedDefaults();
    defaults.setObject(value, key);
    if (defaults.synchronize())
        return true;
    defaults.revertObject(key);
    PNLog("not saved:", key, defaults.errorString());
    return false;
}

// Boolean setters: store, synchronize, and for the mirrored five rewrite AppSettings.
bool storeBool(const QString &key, bool value)
{
    if (!storeObject(key, value))
        return false;
    const Preferences::Setting *setting = Preferences::settingForKey(key);
    if (setting && setting->appSettingsKey)
        Preferences::writeAppSettings();
    return true;
}

thread_local QString saveError;

// The table's lock, across processes: an flock on the group container folder (which adds no
// file anywhere). Re-entrant within a thread: flock on a second descriptor of the same folder
// would wait for the first.
thread_local int tableLockDepth = 0;
thread_local UniqueFd tableLockFd;

// A boolean whose absence means true.
bool boolDefaultingToTrue(const QString &key)
{
    if (!Preferences::hasKey(key))
        return true;
    return storedBool(key);
}

// Copies a default resource file to `path` when nothing is there yet.
void seedFromResource(const QString &path, const QString &resourceName)
{
    if (QFileInfo::exists(path))
        return;
    const QString resource = Bundle::pathForResource(resourceName, QString());
    QString error;
    if (resource.isEmpty())
        error = QStringLiteral("missing resource ") + resourceName;
    else if (FileCopy::copyItem(resource, path, FileCopy::Mode::NoReplace, &error))
        return;
    PNLog(error);
}

// Replaces a file that only mirrors other settings: nothing is written when its contents are
// already these bytes, and no data sync is asked for (a file lost in a crash reads as
// unreadable and is rebuilt from the settings it mirrors). Still atomic: a reader sees the
// old file or the new one. The temporary is FileCopy's, locked while it is written, so a
// start-up clean-up in another process never takes it.
bool writeDerivedFile(const QString &path, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    QFile current(path);
    if (current.size() == bytes.size() && current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    QString temporary;
    UniqueFd file(FileCopy::createTemporaryFile(QFileInfo(path).absolutePath(), &temporary));
    if (!file.valid())
        return false;
    const bool written = ::write(file.get(), bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (!written || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// Held while AppSettings is rebuilt: each writer takes its snapshot of SharedDefaults under it,
// so the file written last holds every switch synchronized before it (without it, a writer's
// older snapshot could land after a newer one). The lock is on the file's folder, which adds
// no file of its own there.
class AppSettingsLock
{
public:
    explicit AppSettingsLock(const QString &path)
        : m_fd(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.valid()) {
            while (::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }

private:
    UniqueFd m_fd;
};

bool numberIsTrue(const QVariant &value)
{
    return variantIsNumber(value) && variantAsBool(value);
}

QVariantList buildTable(const QStringList &names)
{
    QVariantList table;
    table.reserve(names.size());
    for (const QString &name : names)
        table.append(Preferences::makeTemplateEntry(name));
    return table;
}

// The table used when there is none to read: the built-in templates, then any user template
// already in TemplatesFolder (so an unreadable or lost table never hides the user's files).
QVariantList implicitDefaultTable()
{
    QStringList names = FileManager::builtInTemplateNames();
    for (const QString &name : FileManager::userTemplateNames()) {
        if (!names.contains(name) && !FileCopy::isTemporaryName(name))
            names.append(name);
    }
    return buildTable(names);
}

// Work run on a second thread while this one goes on, over at wait() or at the end of the
// object at the latest. Where no thread can be started, the work is done at once.
class Beside
{
public:
    explicit Beside(const std::function<void()> &work)
    {
        if (!work)
            return;
        try {
            m_thread = std::thread(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    ~Beside() { wait(); }
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// The settings' write lock held through a change of the table: the mirror read once at its
// start is the settings file its save writes over, without a second reading.
class SettingsHeld
{
public:
    SettingsHeld()
        : m_defaults(Preferences::sharedDefaults())
        , m_held(m_defaults.holdWriteLock())
    {
    }
    ~SettingsHeld()
    {
        if (m_held)
            m_defaults.releaseWriteLock();
    }
    SettingsHeld(const SettingsHeld &) = delete;
    SettingsHeld &operator=(const SettingsHeld &) = delete;

private:
    Defaults &m_defaults;
    bool m_held;
};

// The mirror's bytes, when they are exactly the table file's.
// The last match of the mirror and the file: the mirror's bytes (kept, so that bytes at the same
// address are the same bytes) and the file's version, as the settings store tells versions apart.
struct MirrorMatch
{
    QByteArray mirrored;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
};
QMutex mirrorMatchMutex;
MirrorMatch lastMirrorMatch;

// Whether the table file at `path` holds exactly the document of the mirror's bytes. Touches
// nothing but the file and the last match: it may run on another thread.
// With `file`, a file that holds it is left open there (a comparison is made then, never the last
// match taken).
bool fileHoldsTheMirror(const QString &path, const QByteArray &mirrored, bool underTableLock, UniqueFd *file = nullptr)
{
    if (path.isEmpty() || mirrored.isEmpty())
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const qint64 modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // A reading that finds the same mirror and the same version of the file as the last match
    // needs no new comparison; a change under the table's lock always compares (a file replaced
    // within one tick of the clock can look like the one compared last).
    {
        QMutexLocker lock(&mirrorMatchMutex);
        const MirrorMatch &last = lastMirrorMatch;
        if (!underTableLock && !file && last.mirrored.constData() == mirrored.constData() && last.mirrored.size() == mirrored.size()
            && last.device == info.st_dev && last.inode == info.st_ino && last.size == info.st_size && last.modifiedNs == modifiedNs)
            return true;
    }
    int opened = -1;
    if (!PropertyList::regularFileHoldsDocumentOfValue(path, mirrored, file ? &opened : nullptr))
        return false;
    if (file)
        file->reset(opened);
    QMutexLocker lock(&mirrorMatchMutex);
    lastMirrorMatch = {mirrored, info.st_dev, info.st_ino, info.st_size, modifiedNs};
    return true;
}

QByteArray mirrorXml(const QString &path)
{
    return path.isEmpty() ? QByteArray() : Preferences::sharedDefaults().xmlOfValue(keyTemplatesTable);
}

std::optional<QByteArray> mirrorXmlMatchingTheFile()
{
    const QString path = Preferences::templatesTablePath();
    QByteArray mirrored = mirrorXml(path);
    if (!fileHoldsTheMirror(path, mirrored, tableLockDepth > 0))
        return std::nullopt;
    return mirrored;
}

// The mirror, when it holds exactly the table file's bytes: the table without parsing the file
// (the settings are read anyway), and rows that share their data with the store's, so that a
// change appending to them writes only what was appended.
std::optional<QVariantList> mirrorMatchingTheFile()
{
    if (!mirrorXmlMatchingTheFile())
        return std::nullopt;
    const QVariant mirror = Preferences::sharedDefaults().objectForKey(keyTemplatesTable);
    if (mirror.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return mirror.toList();
}

// Writes the table file from the mirror just stored (its bytes one tab less: the table is
// serialised once), or from `xml` / `table` when the store keeps no bytes. A mirror whose
// texts hold a line feed and a tab (which the tab taken off would change) is written whole.
bool writeTableFileAfterTheMirror(const QByteArray &xml, const QVariantList *table)
{
    QByteArray mirrored = Preferences::sharedDefaults().xmlOfValue(keyTemplatesTable);
    if (mirrored.isEmpty())
        mirrored = xml;
    const QString path = Preferences::templatesTablePath();
    if (path.isEmpty())
        return false;
    if (!mirrored.isEmpty()) {
        seedFromResource(path, Papernest::templatesTableFileName);
        if (PropertyList::writeDocumentOfValue(path, mirrored))
            return true;
    }
    if (table)
        return Preferences::writeTemplatesTable(*table);
    const auto value = XmlPlist::readFragment(mirrored, 1, PropertyList::maximumDepth);
    return value && value->typeId() == QMetaType::QVariantList && Preferences::writeTemplatesTable(value->toList());
}

// How the mirror's list of rows ends, one tab in.
constexpr QByteArrayView tableClosing = "\t</array>\n";

// The table file's new version begun from the old one's rows (DocumentWriter::copyKept()), for
// a change that only appended rows, and how many of the mirror's first bytes it kept.
struct GrownFrom
{
    PropertyList::DocumentWriter *begun = nullptr;
    qsizetype kept = 0;
};

// Stores the mirror given as its bytes, then the file from them: the rows that did not change are
// neither made nor serialised (and, after `grown`, copied from the old file as they are).
bool saveTemplatesTableXml(const QByteArray &xml, GrownFrom grown = {})
{
    saveError.clear();
    Defaults &defaults = Preferences::sharedDefaults();
    // The file is made and synced on a second thread while the settings are written, and put in
    // place once they hold the same rows: a settings write that fails leaves the old file.
    const QString path = Preferences::templatesTablePath();
    std::optional<PropertyList::DocumentWriter> whole;
    if (!grown.begun && !path.isEmpty())
        whole.emplace(path);
    PropertyList::DocumentWriter *const file = grown.begun ? grown.begun : whole ? &*whole : nullptr;
    bool fileWritten = false;
    bool stored = false;
    {
        Beside writing([&] {
            fileWritten = grown.begun ? grown.begun->writeRest(QByteArrayView(xml).sliced(grown.kept)) : file && file->write(xml);
        });
        stored = defaults.setXmlOfValue(xml, keyTemplatesTable) && defaults.synchronize();
    }
    if (!stored) {
        defaults.revertObject(keyTemplatesTable);
        saveError = defaults.errorString();
        if (saveError.isEmpty())
            saveError = QStringLiteral("cannot save the settings");
        PNLog("not saved:", keyTemplatesTable, saveError);
        return false;
    }
    if (!(fileWritten && file->commit()) && !writeTableFileAfterTheMirror(xml, nullptr)) {
        saveError = QStringLiteral("cannot write ") + Preferences::templatesTablePath();
        return false;
    }
    PNLog("escrito");
    return true;
}

// The table for a change: the file's (from its mirror when the two agree).
QVariantList loadTableForChange()
{
    if (auto table = mirrorMatchingTheFile())
        return *table;
    return Preferences::loadTemplatesTable();
}

} // namespace

const QList<Preferences::Setting> &Preferences::settings()
{
    static const QList<Setting> table = {
        {"loginPapernest", Type::Boolean, false, nullptr, &setLaunchAtLogin, &launchAtLogin},
        {"activeSound", Type::Boolean, false, "soundEnabled", &setActiveSound, &activeSound},
        {"enableDoubleClick", Type::Boolean, false, "enableDoubleClick", &setEnableDoubleClick, &enableDoubleClick},
        {"enableHidePopup", Type::Boolean, false, "enableHidePopup", &setEnableHidePopup, &enableHidePopup},
        {"reavealInFinder", Type::Boolean, false, "revealOnCreation", &setRevealInFinder, &revealInFinder},
        {"openFileWhenCreated", Type::Boolean, false, "openOncreation", &setOpenFileWhenCreated, &openFileWhenCreated},
        {"firstBootPapernest", Type::Boolean, false, nullptr, &setFirstBoot, &firstBoot},
        {"templatesTablePreferences", Type::Table, QVariant(), nullptr},
        {"fadeTouchBar", Type::Boolean, true, nullptr, &setFadeTouchBar, &fadeTouchBar},
        {"showTitleButtonsTouchBar", Type::Boolean, true, nullptr, &setShowTitleButtonsTouchBar, &showTitleButtonsTouchBar},
        {"enableTouchBar", Type::Boolean, true, nullptr, &setEnableTouchBar, &enableTouchBar},
        {"pop-up-behaviour", Type::Integer, qint64(0), nullptr},
        {"array-files-selection-finder", Type::PathList, QStringList(), nullptr},
        {"acceptFoldersAsTemplates", Type::Boolean, false, nullptr, &setAcceptFoldersAsTemplates, &acceptFoldersAsTemplates},
        {"publishDesktopTemplates", Type::Boolean, false, nullptr, &setPublishDesktopTemplates, &publishDesktopTemplates},
    };
    return table;
}

const Preferences::Setting *Preferences::settingForKey(const QString &key)
{
    for (const Setting &setting : settings()) {
        if (key == QLatin1String(setting.key))
            return &setting;
    }
    return nullptr;
}

Defaults &Preferences::sharedDefaults()
{
    return Platform::suiteDefaults(Papernest::groupIdentifier);
}

bool Preferences::setLaunchAtLogin(bool value) { return storeBool(keyLaunchAtLogin, value); }
bool Preferences::launchAtLogin() { return storedBool(keyLaunchAtLogin); }
bool Preferences::setActiveSound(bool value) { return storeBool(keyActiveSound, value); }
bool Preferences::activeSound() { return storedBool(keyActiveSound); }
bool Preferences::setEnableDoubleClick(bool value) { return storeBool(keyEnableDoubleClick, value); }
bool Preferences::enableDoubleClick() { return storedBool(keyEnableDoubleClick); }
bool Preferences::setEnableHidePopup(bool value) { return storeBool(keyEnableHidePopup, value); }
bool Preferences::enableHidePopup() { return storedBool(keyEnableHidePopup); }
bool Preferences::setRevealInFinder(bool value) { return storeBool(keyRevealInFinder, value); }
bool Preferences::revealInFinder() { return storedBool(keyRevealInFinder); }
bool Preferences::setOpenFileWhenCreated(bool value) { return storeBool(keyOpenFileWhenCreated, value); }
bool Preferences::openFileWhenCreated() { return storedBool(keyOpenFileWhenCreated); }
bool Preferences::setFirstBoot(bool value) { return storeBool(keyFirstBoot, value); }
bool Preferences::firstBoot() { return storedBool(keyFirstBoot); }

bool Preferences::setFadeTouchBar(bool value) { return storeBool(keyFadeTouchBar, value); }
bool Preferences::fadeTouchBar() { return boolDefaultingToTrue(keyFadeTouchBar); }
bool Preferences::setShowTitleButtonsTouchBar(bool value) { return storeBool(keyShowTitleButtons, value); }
bool Preferences::showTitleButtonsTouchBar() { return boolDefaultingToTrue(keyShowTitleButtons); }
bool Preferences::setEnableTouchBar(bool value) { return storeBool(keyEnableTouchBar, value); }
bool Preferences::enableTouchBar() { return boolDefaultingToTrue(keyEnableTouchBar); }
bool Preferences::setAcceptFoldersAsTemplates(bool value) { return storeBool(keyAcceptFolders, value); }
bool Preferences::acceptFoldersAsTemplates() { return storedBool(keyAcceptFolders); }
bool Preferences::setPublishDesktopTemplates(bool value) { return storeBool(keyPublishDesktopTemplates, value); }
bool Preferences::publishDesktopTemplates() { return storedBool(keyPublishDesktopTemplates); }

bool Preferences::setPopUpBehaviour(qint64 value)
{
    return storeObject(keyPopUpBehaviour, value);
}

qint64 Preferences::popUpBehaviour()
{
    if (!hasKey(keyPopUpBehaviour))
        return 0;
    return sharedDefaults().integerForKey(keyPopUpBehaviour);
}

bool Preferences::setFilesSelectionFinder(const QStringList &paths)
{
    QVariantList list;
    for (const QString &path : paths)
        list.append(path);
    return storeObject(keyFilesSelectionFinder, list);
}

QStringList Preferences::filesSelectionFinder()
{
    if (!hasKey(keyFilesSelectionFinder))
        return {};
    const QVariant value = sharedDefaults().objectForKey(keyFilesSelectionFinder);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList paths;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        paths.append(item.toString());
    }
    return paths;
}

bool Preferences::keyExists(const QString &key)
{
    const bool found = sharedDefaults().containsKey(key);
    PNLog(found ? "mykey found" : "mykey not found", key);
    return found;
}

bool Preferences::hasKey(const QString &key)
{
    return sharedDefaults().containsKey(key);
}

QString Preferences::appSettingsPath()
{
    const QString folder = FileManager::appDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + Papernest::appSettingsFileName;
}

QString Preferences::templatesTablePath()
{
    const QString folder = FileManager::appDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + Papernest::templatesTableFileName;
}

bool Preferences::writeAppSettings()
{
    const QString path = appSettingsPath();
    if (path.isEmpty())
        return false;
    const AppSettingsLock lock(path);
    // One read of the store for all five switches (each getter would re-read the file), and
    // only theirs (the table's mirror is not made).
    QStringList keys;
    for (const Setting &setting : settings()) {
        if (setting.appSettingsKey)
            keys.append(QLatin1String(setting.key));
    }
    const QVariantMap stored = sharedDefaults().objectsForKeys(keys);
    QVariantMap dict;
    for (const Setting &setting : settings()) {
        if (setting.appSettingsKey)
            dict.insert(QLatin1String(setting.appSettingsKey),
                        qint64(variantAsBool(stored.value(QLatin1String(setting.key))) ? 1 : 0));
    }
    return writeDerivedFile(path, PropertyList::toXml(dict));
}

QVariantMap Preferences::loadAppSettings()
{
    const QString path = appSettingsPath();
    if (path.isEmpty())
        return {};
    if (!QFileInfo::exists(path))
        writeAppSettings();
    auto value = PropertyList::readFile(path);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        // The file only mirrors SharedDefaults: an unreadable one is rebuilt from there.
        PNLog("unreadable settings file, rebuilt:", path);
        writeAppSettings();
        value = PropertyList::readFile(path);
        if (!value || value->typeId() != QMetaType::QVariantMap)
            return {};
    }
    return value->toMap();
}

bool Preferences::writeTemplatesTable(const QVariantList &table)
{
    const QString path = templatesTablePath();
    if (path.isEmpty())
        return false;
    seedFromResource(path, Papernest::templatesTableFileName);
    return PropertyList::writeFile(path, table);
}

bool Preferences::saveTemplatesTablePreferences(const QVariantList &table)
{
    saveError.clear();
    Defaults &defaults = sharedDefaults();
    if (!storeObject(keyTemplatesTable, table)) {
        saveError = defaults.errorString();
        if (saveError.isEmpty())
            saveError = QStringLiteral("cannot save the settings");
        return false;
    }
    // The file is where every program reads the table: a save that did not reach it failed.
    const bool written = writeTableFileAfterTheMirror(QByteArray(), &table);
    if (!written) {
        saveError = QStringLiteral("cannot write ") + templatesTablePath();
        return false;
    }
    PNLog("escrito");
    return true;
}

Preferences::TableLock::TableLock()
{
    if (tableLockDepth++ > 0)
        return;
    const QString folder = QFileInfo(FileManager::appDirectory()).absolutePath();
    tableLockFd.reset(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tableLockFd.valid()) {
        while (::flock(tableLockFd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

Preferences::TableLock::~TableLock()
{
    if (--tableLockDepth == 0)
        tableLockFd.reset();
}

QString Preferences::lastSaveError()
{
    return saveError;
}

bool Preferences::updateTemplatesTable(const std::function<TableChange(QVariantList &)> &change,
                                       const std::function<void(bool)> &finished)
{
    const Preferences::TableLock lock;
    const SettingsHeld settings;
    // The file is the table; the mirror is written with the save.
    QVariantList table = loadTableForChange();
    if (change(table) == TableChange::None)
        return true;
    const bool saved = saveTemplatesTablePreferences(table);
    if (finished)
        finished(saved);
    return saved;
}

const QList<QByteArrayView> &Preferences::TableRows::items() const
{
    if (!m_items)
        m_items = XmlPlist::arrayItems(m_xml).value_or(QList<QByteArrayView>());
    return *m_items;
}

qsizetype Preferences::TableRows::size() const
{
    return m_asBytes ? items().size() : m_list.size();
}

QList<std::pair<qsizetype, QVariant>> Preferences::TableRows::rowsWithText(const std::function<bool(QByteArrayView)> &mayMatch) const
{
    QList<std::pair<qsizetype, QVariant>> rows;
    if (!m_asBytes) {
        for (qsizetype i = 0; i < m_list.size(); ++i)
            rows.append({i, m_list.at(i)});
        return rows;
    }
    // The mirror was checked when it was read: "<" is only where a tag starts, so every
    // "<string>" is a text's tag and the text runs to the next "<". The rows are found only
    // once a text may match.
    constexpr char opening[] = "<string>";
    constexpr size_t openingSize = sizeof opening - 1;
    const char *p = m_xml.constData();
    const char *const end = p + m_xml.size();
    qsizetype row = 0;
    while (p < end) {
        // Found from its "s": rarer in a table than "<" (no key, integer or dict tag holds one).
        const auto *s = static_cast<const char *>(std::memchr(p, 's', size_t(end - p)));
        if (!s)
            break;
        const char *tag = s - 1;
        if (s == m_xml.constData() || size_t(end - tag) < openingSize || std::memcmp(tag, opening, openingSize) != 0) {
            p = s + 1;
            continue;
        }
        const char *text = tag + openingSize;
        const auto *textEnd = static_cast<const char *>(std::memchr(text, '<', size_t(end - text)));
        if (!textEnd)
            break;
        p = textEnd;
        if (!mayMatch(QByteArrayView(text, textEnd - text)))
            continue;
        // The row holding this text (rows come in order, so the search goes on from the last).
        const QList<QByteArrayView> &all = items();
        while (row < all.size() && all.at(row).data() + all.at(row).size() <= tag)
            ++row;
        std::optional<QVariant> value;
        if (row < all.size() && all.at(row).data() <= tag)
            value = XmlPlist::readFragment(all.at(row), 2, PropertyList::maximumDepth);
        if (!value) {
            // Rows that cannot be told apart in the bytes: every row, made.
            rows.clear();
            const QVariantList list = XmlPlist::readFragment(m_xml, 1, PropertyList::maximumDepth).value_or(QVariant()).toList();
            for (qsizetype i = 0; i < list.size(); ++i)
                rows.append({i, list.at(i)});
            return rows;
        }
        rows.append({row, std::move(*value)});
        // The rest of this row needs no look.
        p = all.at(row).data() + all.at(row).size();
        ++row;
    }
    return rows;
}

void Preferences::TableRows::replace(qsizetype index, const QVariantMap &row)
{
    m_replaced.insert(index, row);
}

void Preferences::TableRows::append(const QVariantMap &row)
{
    m_appended.append(row);
}

std::optional<QByteArray> Preferences::TableRows::changedXml() const
{
    const QByteArrayView closing = tableClosing;
    if (!m_asBytes || !m_xml.endsWith(closing))
        return std::nullopt;
    // The new rows' bytes first: the whole is then made in one buffer of its final size.
    QList<std::pair<QByteArrayView, QByteArray>> replacements;
    qsizetype size = m_xml.size();
    for (auto it = m_replaced.constBegin(); it != m_replaced.constEnd(); ++it) {
        if (it.key() < 0 || it.key() >= items().size())
            return std::nullopt;
        const auto row = XmlPlist::valueXml(*it, 2, PropertyList::maximumDepth);
        if (!row)
            return std::nullopt;
        const QByteArrayView item = items().at(it.key());
        size += row->size() - item.size();
        replacements.append({item, *row});
    }
    std::optional<QByteArray> appended;
    if (!m_appended.isEmpty()) {
        appended = XmlPlist::valueXml(QVariant(m_appended), 1, PropertyList::maximumDepth);
        if (!appended)
            return std::nullopt;
        size += appended->size();
    }
    QByteArray out;
    out.reserve(size);
    PropertyList::prefault(out);
    qsizetype done = 0;
    for (const auto &[item, row] : replacements) {
        const qsizetype at = item.data() - m_xml.constData();
        out.append(m_xml.constData() + done, at - done);
        // The row in place of the old one's tags: its indentation and line end are around them.
        out.append(QByteArrayView(row).sliced(2, row.size() - 3));
        done = at + item.size();
    }
    out.append(m_xml.constData() + done, m_xml.size() - closing.size() - done);
    // The appended rows as the items of a list one level in: "\t<array>\n", rows, closing.
    if (appended)
        out.append(QByteArrayView(*appended).sliced(9, appended->size() - 9 - closing.size()));
    out += closing;
    return out;
}

QVariantList Preferences::TableRows::changedList() const
{
    QVariantList list = m_list;
    if (m_asBytes) {
        const auto all = XmlPlist::readFragment(m_xml, 1, PropertyList::maximumDepth);
        list = all ? all->toList() : QVariantList();
    }
    for (auto it = m_replaced.constBegin(); it != m_replaced.constEnd(); ++it) {
        if (it.key() >= 0 && it.key() < list.size())
            list[it.key()] = *it;
    }
    list.append(m_appended);
    return list;
}

bool Preferences::updateTemplatesTableRows(const std::function<TableChange(TableRows &)> &change,
                                           const std::function<void(bool)> &finished,
                                           const std::function<void()> &alongside)
{
    const Preferences::TableLock lock;
    const SettingsHeld settings;
    Beside besideReading(alongside);
    TableRows rows;
    const QString path = templatesTablePath();
    UniqueFd tableFile;
    // The file's next version, begun from the old one's rows as soon as the two are known to
    // agree: a change that appends rows (most often one template added) then writes only those.
    std::optional<PropertyList::DocumentWriter> grownFile;
    bool begun = false;
    std::optional<Beside> beginning;
    if (QByteArray xml = mirrorXml(path); !xml.isEmpty()) {
        // A checked value whose first tag opens an array is one; its rows are told apart while
        // another thread compares the file with it.
        const qsizetype first = xml.indexOf('<');
        if (first >= 0 && QByteArrayView(xml).sliced(first).startsWith("<array")) {
            bool matches = false;
            Beside comparing([&] { matches = fileHoldsTheMirror(path, xml, true, &tableFile); });
            rows.m_xml = xml;
            rows.items();
            comparing.wait();
            rows.m_asBytes = matches;
            if (matches && xml.endsWith(tableClosing)) {
                grownFile.emplace(path);
                beginning.emplace([&, kept = QByteArrayView(rows.m_xml).chopped(tableClosing.size())] {
                    begun = grownFile->copyKept(tableFile.get(), kept);
                    // The settings file's next version too, the mirror being the value it ends with.
                    if (begun)
                        Preferences::sharedDefaults().prepareToAppendTo(keyTemplatesTable);
                });
            }
        }
    }
    if (!rows.m_asBytes) {
        rows.m_items.reset();
        rows.m_xml.clear();
        rows.m_list = loadTableForChange();
    }
    besideReading.wait();
    if (change(rows) == TableChange::None)
        return true;
    bool saved = false;
    if (beginning)
        beginning->wait();
    if (const auto xml = rows.changedXml()) {
        // Rows only appended: the file's bytes up to the list's end are the old ones.
        GrownFrom grown;
        if (rows.m_replaced.isEmpty() && begun)
            grown = {&*grownFile, rows.m_xml.size() - tableClosing.size()};
        saved = saveTemplatesTableXml(*xml, grown);
        tableFile.closeAside();
    } else
        saved = saveTemplatesTablePreferences(rows.changedList());
    if (finished)
        finished(saved);
    return saved;
}

QVariantList Preferences::loadTemplatesTable()
{
    const QString path = templatesTablePath();
    if (path.isEmpty())
        return implicitDefaultTable();
    // The same bytes in the mirror: the same table, without a second parse of them.
    if (auto table = mirrorMatchingTheFile())
        return *table;
    if (QFileInfo::exists(path)) {
        const auto value = PropertyList::readFile(path);
        if (value && value->typeId() == QMetaType::QVariantList)
            return value->toList();
        // Keep the unreadable file for the user to inspect (an earlier one stays too), then
        // start again from the defaults.
        const QString aside = Platform::unreadableAsidePath(path);
        QFile::rename(path, aside);
        PNLog("unreadable templates table moved to", aside);
    }
    const QVariantList table = implicitDefaultTable();
    saveTemplatesTablePreferences(table);
    const auto written = PropertyList::readFile(path);
    if (written && written->typeId() == QMetaType::QVariantList)
        return written->toList();
    return table;
}

std::optional<bool> Preferences::offersExactly(const QString &name)
{
    if (!FileManager::isPlainFileName(name))
        return std::nullopt;
    const QString path = templatesTablePath();
    const auto bytes = path.isEmpty() ? std::nullopt : PropertyList::readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    return Posix::TableBytes::offersExactly(std::string_view(bytes->constData(), size_t(bytes->size())), name.toStdString());
}

QVariantList Preferences::loadTemplatesTablePreferences()
{
    // A mirror that already says what the file says needs no refreshing.
    if (auto table = mirrorMatchingTheFile())
        return *table;
    const QVariantList table = loadTemplatesTable();
    Defaults &defaults = sharedDefaults();
    defaults.setObject(table, keyTemplatesTable);
    defaults.synchronize();
    const QVariant mirror = defaults.objectForKey(keyTemplatesTable);
    if (mirror.typeId() != QMetaType::QVariantList)
        return table;
    return mirror.toList();
}

void Preferences::resetTemplatesTable()
{
    const Preferences::TableLock lock;
    FileManager::removeUserFiles();
    const bool saved = saveTemplatesTablePreferences(buildTable(FileManager::builtInTemplateNames()));
    PNLog(saved ? "saved" : "not saved");
}

bool Preferences::hasNothingToLose()
{
    for (const QString &name : FileManager::userTemplateNames()) {
        // Our own leftovers are not the user's: a temporary, the local copy of the backup.
        if (!FileCopy::isTemporaryName(name) && name != QLatin1String("papernest_bk.zip"))
            return false;
    }
    const QString path = templatesTablePath();
    if (path.isEmpty())
        return true;
    const auto table = PropertyList::readFile(path);
    return !(table && table->typeId() == QMetaType::QVariantList);
}

namespace {

// The start-up's reset of the table: only when it deletes nothing of the user's; otherwise the
// table is rebuilt from what is there (the file, else the built-in and user templates).
void resetTemplatesTableAtStart()
{
    const Preferences::TableLock lock;
    if (Preferences::hasNothingToLose()) {
        Preferences::resetTemplatesTable();
        return;
    }
    PNLog("templates kept: the table is rebuilt from", FileManager::appDirectory());
    const QVariantList table = Preferences::loadTemplatesTable();
    Preferences::saveTemplatesTablePreferences(table);
}

// The five switches AppSettings mirrors, read back from it: what is left of the settings when
// their own file cannot be read.
void recoverSwitchesFromAppSettings()
{
    const auto stored = PropertyList::readFile(Preferences::appSettingsPath());
    const QVariantMap appSettings = stored && stored->typeId() == QMetaType::QVariantMap ? stored->toMap() : QVariantMap();
    for (const Preferences::Setting &setting : Preferences::settings()) {
        if (!setting.appSettingsKey || !setting.setBool)
            continue;
        const QString key = QLatin1String(setting.appSettingsKey);
        // Without AppSettings, the first start's choices.
        bool value = setting.setBool == &Preferences::setActiveSound;
        if (appSettings.contains(key))
            value = Preferences::appSettingIsOn(appSettings, key);
        setting.setBool(value);
    }
}

} // namespace

void Preferences::runFirstStart(const std::function<void()> &welcome)
{
    const bool settingsReadable = sharedDefaults().isReadable();
    if (!settingsReadable) {
        PNLog("unreadable settings file, set aside and rebuilt:", Platform::suiteDefaultsPath(Papernest::groupIdentifier));
        recoverSwitchesFromAppSettings();
        setFirstBoot(true);
    }
    if (!firstBoot()) {
        if (welcome)
            welcome();
        setActiveSound(true);
        setRevealInFinder(false);
        setOpenFileWhenCreated(false);
        setFirstBoot(true);
        resetTemplatesTableAtStart();
    }
    if (!keyExists(keyTemplatesTable))
        resetTemplatesTableAtStart();
    loadAppSettings();
}

QVariantMap Preferences::makeTemplateEntry(const QString &templateName)
{
    return QVariantMap{
        {columnEnabled, qint64(1)},
        {columnActive, qint64(1)},
        {columnTemplate, templateName},
    };
}

namespace {

// The dictionary a row holds, read in place (a table of 10,000 rows is looked at on every start).
const QVariantMap *rowEntry(const QVariant &row)
{
    return row.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap *>(row.constData()) : nullptr;
}

bool flagIsTrue(const QVariantMap &entry, const QString &key)
{
    const auto it = entry.constFind(key);
    return it != entry.constEnd() && numberIsTrue(*it);
}

QString nameOf(const QVariantMap &entry)
{
    const auto it = entry.constFind(columnTemplate);
    return it != entry.constEnd() && it->typeId() == QMetaType::QString ? it->toString() : QString();
}

} // namespace

QString Preferences::templateName(const QVariant &row)
{
    const QVariantMap *entry = rowEntry(row);
    return entry ? nameOf(*entry) : QString();
}

bool Preferences::isOffered(const QVariant &row)
{
    const QVariantMap *entry = rowEntry(row);
    return entry && flagIsTrue(*entry, columnActive) && flagIsTrue(*entry, columnEnabled)
        && FileManager::isPlainFileName(nameOf(*entry));
}

QString Preferences::templateCategory(const QVariant &row)
{
    if (row.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant value = row.toMap().value(categoryKey);
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString category = value.toString().trimmed();
    return TemplateIntake::isPrintableName(category) ? category : QString();
}

QStringList Preferences::offeredTemplateNames(const QVariantList &table)
{
    QStringList names;
    names.reserve(table.size());
    for (const QVariant &row : table) {
        const QVariantMap *entry = rowEntry(row);
        if (!entry || !flagIsTrue(*entry, columnActive) || !flagIsTrue(*entry, columnEnabled))
            continue;
        QString name = nameOf(*entry);
        if (FileManager::isPlainFileName(name))
            names.append(std::move(name));
    }
    return names;
}

bool Preferences::appSettingIsOn(const QVariantMap &appSettings, const QString &key)
{
    const QVariant value = appSettings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return variantIsNumber(value) && value.toDouble() == 1.0;
}
