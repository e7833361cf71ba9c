// The two files in TemplatesFolder as a user, a sync client or a crash may leave them: the
// input up to a line "#--application_prefs.plist--" becomes templates_prefs.plist, the rest
// (when the line is there) application_prefs.plist. Then the path every program takes: the
// AppSettings read, the shown rows of the Templates pane and the popup (through the
// SharedDefaults mirror), the offered names of the command line and the extension (the file
// again), and for each offered name its file, default name and titles.
//
// Also: the quick look the command line takes at the table's bytes offers a name only when the
// parsed table offers it (and, in the same look, tells whether a key appears anywhere), and the
// searches it looks with find what std::string_view::find finds (the key it looks for, each row's
// name as written, and pieces of the input itself, alone and among the marks it looks for).
//
// Oracles: an offered name is a plain file name whose file lies directly in TemplatesFolder or
// BuiltInTemplates; shown rows are dictionaries with "active" true; a table file that cannot be
// read is kept byte for byte as templates_prefs.plist.unreadable; after the load the table file
// reads as an array (the programs all read the same file again); AppSettings reads as a
// dictionary.

#include "FuzzEnvironment.h"

#include "Constants.h"
#include "FileManager.h"
#include "Preferences.h"
#include "TemplateNaming.h"
#include "TemplatesTable.h"
#include "ByteSearch.h"
#include "TableBytes.h"

#include "defaults/Defaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace {

const QByteArray separator = QByteArrayLiteral("#--application_prefs.plist--\n");

QString folder;
QString builtInFolder;

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString shown(std::string_view bytes)
{
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding());
}

// Both ways of the byte search against std::string_view::find, from a few places: for the
// needle, and for it among the marks the table's look searches for with it.
void checkSearch(std::string_view bytes, std::string_view needle)
{
    const size_t size = bytes.size();
    const std::string_view several[] = { "array>", needle, "<!", "<?", "expandContent" };
    for (const size_t from : { size_t(0), size_t(1), size / 3, size / 2, size - std::min(size, needle.size()), size,
             size + 1 }) {
        const size_t expected = bytes.find(needle, from);
        if (Posix::ByteSearch::find(bytes, needle, from) != expected
            || Posix::ByteSearch::findPortable(bytes, needle, from) != expected)
            FuzzEnvironment::fail("the byte search and std::string_view::find disagree", shown(needle));
        Posix::ByteSearch::Hit first;
        for (size_t k = 0; k < std::size(several); ++k) {
            const size_t at = bytes.find(several[k], from);
            if (at < first.at)
                first = { at, k };
        }
        for (const auto hit : { Posix::ByteSearch::findFirstOf(bytes, several, from),
                 Posix::ByteSearch::findFirstOfPortable(bytes, several, from) }) {
            if (hit.at != first.at || (hit.at != std::string_view::npos && hit.which != first.which))
                FuzzEnvironment::fail("the search for the first of several disagrees with std::string_view::find",
                    shown(needle));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzEnvironment::setUp();
    // applicationDirPath() finds the resources beside bin/. Never destroyed: libFuzzer ends the
    // process with exit(), after Qt's own globals are gone.
    new QCoreApplication(*argc, *argv);
    folder = FileManager::appDirectory();
    builtInFolder = FileManager::builtInTemplatesPath();
    if (folder.isEmpty() || FileManager::builtInTemplateNames().isEmpty())
        FuzzEnvironment::fail("no TemplatesFolder or no built-in templates", builtInFolder);
    // A template of the user's own, so that the implicit table has one.
    const QByteArray text = "mine\n";
    FuzzEnvironment::writeFile(folder + QStringLiteral("/Mine.txt"), text.constData(), size_t(text.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(separator);
    const QByteArray tableBytes = cut < 0 ? input : input.left(cut);
    const QString tablePath = Preferences::templatesTablePath();
    const QString appSettingsPath = Preferences::appSettingsPath();
    const QString aside = tablePath + QStringLiteral(".unreadable");

    QFile::remove(aside);
    QFile::remove(appSettingsPath);
    if (!FuzzEnvironment::writeFile(tablePath, tableBytes.constData(), size_t(tableBytes.size())))
        FuzzEnvironment::fail("cannot write the table file", tablePath);
    if (cut >= 0) {
        const QByteArray settings = input.mid(cut + separator.size());
        FuzzEnvironment::writeFile(appSettingsPath, settings.constData(), size_t(settings.size()));
    }

    const auto parsed = PropertyList::fromData(tableBytes);
    const bool readable = parsed && parsed->typeId() == QMetaType::QVariantList;

    const std::string_view wholeView(input.constData(), size_t(input.size()));
    checkSearch(wholeView, "expandContent");
    if (size > 0) {
        // A piece from the middle (often found) and the input's last bytes (found at the very end),
        // of lengths the first byte chooses, and the piece with its last byte changed.
        const size_t length = 1 + data[0] % 40;
        const std::string_view middle = wholeView.substr(size / 3, length);
        checkSearch(wholeView, middle);
        checkSearch(wholeView, wholeView.substr(size - std::min(size, length)));
        std::string changed(middle);
        changed.back() = char(changed.back() ^ 0x20);
        checkSearch(wholeView, changed);
    }

    // The command line's quick look at the bytes must never offer what the parse does not.
    if (readable) {
        const QVariantList rows = parsed->toList();
        const QStringList offeredHere = Preferences::offeredTemplateNames(rows);
        const std::string_view view(tableBytes.constData(), size_t(tableBytes.size()));
        for (const QVariant &row : rows) {
            const QString name = Preferences::templateName(row);
            if (name.isEmpty())
                continue;
            const auto quick = Posix::TableBytes::offersExactly(view, name.toStdString());
            // The command line's one look: offered, and content expansion turned on nowhere.
            if (Posix::TableBytes::offersExactlyWithoutKey(view, name.toStdString(), "expandContent")
                != (quick == true && view.find("expandContent") == std::string_view::npos))
                FuzzEnvironment::fail("the look for a name and a key disagrees with the two looks", name);
            const QByteArray written = name.toUtf8().replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
            checkSearch(view, "<string>" + written.toStdString() + "</string>");
            if (quick && *quick != offeredHere.contains(name))
                FuzzEnvironment::fail("the table's bytes and its parse disagree on a name", name);
        }
    }

    const QVariantMap appSettings = Preferences::loadAppSettings();
    for (const char *key : {"soundEnabled", "enableDoubleClick", "enableHidePopup", "revealOnCreation", "openOncreation"})
        Preferences::appSettingIsOn(appSettings, QLatin1String(key));
    const auto settingsFile = PropertyList::readFile(appSettingsPath);
    if (!settingsFile || settingsFile->typeId() != QMetaType::QVariantMap)
        FuzzEnvironment::fail("AppSettings is not a dictionary after loadAppSettings");

    const QVariantList shown = TemplatesTable::loadActiveRows();
    if (!readable && FuzzEnvironment::readFile(aside) != tableBytes)
        FuzzEnvironment::fail("an unreadable table was not kept as it was");
    for (const QVariant &row : shown) {
        if (row.typeId() != QMetaType::QVariantMap || !variantAsBool(row.toMap().value(QStringLiteral("active"))))
            FuzzEnvironment::fail("a shown row is not an active dictionary");
        Preferences::templateName(row);
        TemplatesTable::entriesEqual(row, row);
    }

    const auto stored = PropertyList::readFile(tablePath);
    if (!stored || stored->typeId() != QMetaType::QVariantList)
        FuzzEnvironment::fail("the table file does not read as an array after a load");

    const QVariantList table = Preferences::loadTemplatesTable();
    const QStringList offered = Preferences::offeredTemplateNames(table);
    for (const QString &name : offered) {
        if (!FileManager::isPlainFileName(name))
            FuzzEnvironment::fail("an offered name is not a plain file name", name);
        const QString path = FileManager::templatePath(name);
        const QString parent = parentOf(path);
        if (path.isEmpty() || QFileInfo(path).fileName() != name || (parent != folder && parent != builtInFolder))
            FuzzEnvironment::fail("an offered name leads outside the template folders", path);
        const QString proposed = TemplateNaming::defaultFileName(name);
        if (!FileManager::isPlainFileName(proposed))
            FuzzEnvironment::fail("a proposed file name is not a plain file name", proposed);
        TemplateNaming::typeTitle(name, false);
        TemplateNaming::typeTitle(name, true);
        TemplateNaming::typeWord(name);
    }
    return 0;
}
