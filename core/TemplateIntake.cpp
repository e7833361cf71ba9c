#include "TemplateIntake.h"

#include "Constants.h"
#include "Environment.h"
#include "FileCopy.h"
#include "FileManager.h"
#include "PNLog.h"
#include "Preferences.h"

#include "defaults/Defaults.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace TemplateIntake {
namespace {

// Files kept in TemplatesFolder beside the templates, and the names of the backup's archive
// while it is built and uploaded.
bool isReservedName(const QString &fileName)
{
    static const QStringList reserved = {
        Papernest::appSettingsFileName,
        Papernest::templatesTableFileName,
        QStringLiteral("papernest_bk.zip"),
        QStringLiteral("papernest_bk.zip.part"),
    };
    for (const QString &name : reserved) {
        if (fileName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Listings skip names holding ".plist" (the settings, their set-aside copies, temporaries):
    // a template of such a name would be copied in and never shown.
    return FileCopy::isTemporaryName(fileName) || fileName.contains(QLatin1String(".plist"), Qt::CaseInsensitive);
}

// The file's type without opening it: a pipe would block the opener.
enum class Kind { Missing, Regular, Folder, Other };
Kind kindOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

// Folded names looked for among many: an ASCII name folds to its lower case, so an ASCII text
// can only be one of them when its length is that of an ASCII folded name, and it is compared
// without making a text of it; any other text is folded in full.
class WantedNames
{
public:
    explicit WantedNames(const QSet<QString> &folded)
        : m_folded(folded)
    {
        for (const QString &name : folded) {
            if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
                m_ascii.insert(name.toLatin1());
                m_lengths.insert(name.size());
            }
        }
    }

    // The folded name of an ASCII name when it is one of them; empty otherwise.
    QByteArray asciiMatch(QByteArrayView ascii) const
    {
        if (!m_lengths.contains(ascii.size()))
            return {};
        QByteArray lower(ascii.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < ascii.size(); ++i) {
            const char c = ascii[i];
            lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return m_ascii.contains(lower) ? lower : QByteArray();
    }

    // False only for a text (as XML holds it) that cannot read as a name folding to one of them.
    bool mayBe(QByteArrayView xmlText) const
    {
        for (const char c : xmlText) {
            // An entity, or anything beyond ASCII: the row is read and its name folded.
            if (c == '&' || static_cast<unsigned char>(c) >= 0x80)
                return true;
        }
        return !asciiMatch(xmlText).isEmpty();
    }

    const QSet<QString> &folded() const { return m_folded; }

private:
    QSet<QString> m_folded;
    QSet<QByteArray> m_ascii;
    QSet<qsizetype> m_lengths;
};

// Which of these folded names a template in one of these folders (the built-in templates',
// TemplatesFolder) has: one listing of each folder, folding only the names that could be one of
// them. Touches nothing but the folders: it may run on another thread.
QSet<QString> takenAmong(const WantedNames &wanted, const QStringList &folders)
{
    QSet<QString> taken;
    const QSet<QString> &folded = wanted.folded();
    if (folded.isEmpty())
        return taken;
    const auto visit = [&](QByteArrayView ascii, const QString &other) {
        if (other.isNull()) {
            const QByteArray match = wanted.asciiMatch(ascii);
            if (!match.isEmpty())
                taken.insert(QString::fromLatin1(match));
            return;
        }
        QString name = foldedName(other);
        if (folded.contains(name))
            taken.insert(std::move(name));
    };
    for (const QString &folder : folders) {
        if (!folder.isEmpty())
            FileManager::visitTemplateNames(folder, visit);
    }
    return taken;
}

QStringList templateFolders()
{
    return {FileManager::builtInTemplatesPath(), FileManager::appDirectory()};
}

// The file a path names, symbolic links resolved; empty when there is none.
QString sourceOf(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// sourceOf() for many files, most of them in a few folders: each folder is resolved once, then
// only the file's own name is looked at (one lstat; a link is resolved in full).
class Sources
{
public:
    QString of(const QString &path)
    {
        const QFileInfo info(path);
        const QString name = info.fileName();
        struct stat st;
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
            || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return info.canonicalFilePath();
        const QString parent = info.absolutePath();
        auto folder = m_folders.constFind(parent);
        if (folder == m_folders.constEnd())
            folder = m_folders.insert(parent, QFileInfo(parent).canonicalFilePath());
        if (folder->isEmpty())
            return {};
        return folder->endsWith(QLatin1Char('/')) ? *folder + name : *folder + QLatin1Char('/') + name;
    }

private:
    QHash<QString, QString> m_folders;
};

// The checks of one file (its canonical path `source`, its name folded `folded`) against a set
// of taken names.
Result checkAgainst(const QString &path, const QString &source, const QString &folded, bool checkFolders,
                    const QSet<QString> &taken)
{
    if (source.isEmpty()) {
        PNLog("no such file", path);
        return Result::NotFound;
    }
    const QString name = QFileInfo(source).fileName();
    switch (nameProblem(name)) {
    case NameProblem::None:
        break;
    case NameProblem::NotPlain:
        return Result::NotFound;
    case NameProblem::ControlCharacter:
    case NameProblem::FormatCharacter:
        return Result::BadName;
    case NameProblem::Reserved:
        return Result::Reserved;
    }
    switch (kindOf(source)) {
    case Kind::Missing:
        return Result::NotFound;
    case Kind::Other:
        return Result::NotAFile;
    case Kind::Folder:
        if (checkFolders && isSkippedFolder(source))
            return Result::Folder;
        break;
    case Kind::Regular:
        break;
    }
    if (taken.contains(folded)) {
        PNLog("plantilla ya existe");
        return Result::Duplicate;
    }
    return Result::Added;
}

} // namespace

NameProblem nameProblem(const QString &fileName)
{
    if (!FileManager::isPlainFileName(fileName))
        return NameProblem::NotPlain;
    for (const QChar c : fileName) {
        if (c.category() == QChar::Other_Control)
            return NameProblem::ControlCharacter;
        if (c.category() == QChar::Other_Format)
            return NameProblem::FormatCharacter;
    }
    if (isReservedName(fileName))
        return NameProblem::Reserved;
    return NameProblem::None;
}

QString foldedName(const QString &fileName)
{
    // ASCII is its own composed form (most names: no normalisation to pay for).
    const bool ascii = std::all_of(fileName.cbegin(), fileName.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? fileName.toLower() : fileName.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool isNameTaken(const QString &fileName)
{
    const QString folded = foldedName(QFileInfo(fileName).fileName());
    return takenAmong(WantedNames({folded}), templateFolders()).contains(folded);
}

bool isPackage(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.suffix().toLower() == QLatin1String("rtfd");
}

bool isSkippedFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !isPackage(path) && !Preferences::acceptFoldersAsTemplates();
}

bool isPrintableName(const QString &fileName)
{
    return std::none_of(fileName.cbegin(), fileName.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

Result check(const QString &path, bool checkFolders)
{
    const QString source = sourceOf(path);
    const QString folded = source.isEmpty() ? QString() : foldedName(QFileInfo(source).fileName());
    const QSet<QString> taken = source.isEmpty() ? QSet<QString>() : takenAmong(WantedNames({folded}), templateFolders());
    return checkAgainst(path, source, folded, checkFolders, taken);
}

Result addTemplate(const QString &path, bool checkFolders)
{
    return addTemplates({path}, checkFolders).constFirst();
}

QList<Result> addTemplates(const QStringList &paths, bool checkFolders)
{
    QList<Result> results(paths.size(), Result::NotFound);
    const QString folder = FileManager::appDirectory();
    // Only the names of this call are looked for: among the folders' names and the table's rows,
    // only those that could be one of them are folded.
    QStringList sources;
    QStringList folded;
    QSet<QString> wanted;
    Sources resolved;
    for (const QString &path : paths) {
        sources.append(resolved.of(path));
        folded.append(sources.constLast().isEmpty() ? QString() : foldedName(QFileInfo(sources.constLast()).fileName()));
        if (!folded.constLast().isEmpty())
            wanted.insert(folded.constLast());
    }
    const WantedNames names(wanted);
    const QStringList folders{FileManager::builtInTemplatesPath(), folder};
    QSet<QString> taken;
    Preferences::updateTemplatesTableRows([&](Preferences::TableRows &table) {
        // Under the table's lock (the folders were listed under it too): no other process adds a
        // name between this look and the save.
        // A shown row whose file is gone (deleted by hand, or listed by a default table) takes
        // the new file in place: one name is never shown twice. Removed rows stay as they are.
        QHash<QString, qsizetype> shownRows;
        const auto rows = table.rowsWithText([&](QByteArrayView text) { return names.mayBe(text); });
        for (const auto &[index, row] : rows) {
            const QVariant active = row.toMap().value(QStringLiteral("active"));
            if (!variantAsBool(active))
                continue;
            QString name = foldedName(Preferences::templateName(row));
            if (wanted.contains(name))
                shownRows.insert(std::move(name), index);
        }
        QStringList imported;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString &source = sources.at(i);
            results[i] = checkAgainst(paths.at(i), source, folded.at(i), checkFolders, taken);
            if (results[i] != Result::Added)
                continue;
            if (!FileManager::importTemplate(source, folder)) {
                results[i] = Result::ImportFailed;
                continue;
            }
            PNLog("path: ", source);
            const QString name = QFileInfo(source).fileName();
            taken.insert(folded.at(i));
            imported.append(name);
            const auto shown = shownRows.constFind(folded.at(i));
            if (shown != shownRows.constEnd())
                table.replace(*shown, Preferences::makeTemplateEntry(name));
            else
                table.append(Preferences::makeTemplateEntry(name));
        }
        if (imported.isEmpty())
            return Preferences::TableChange::None;
        return Preferences::TableChange::Save;
    }, [&](bool saved) {
        if (saved)
            return;
        // Nothing of a change that could not be saved stays behind.
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (results[i] != Result::Added)
                continue;
            results[i] = Result::SaveFailed;
            FileCopy::removeItem(folder + QLatin1Char('/') + QFileInfo(sources.at(i)).fileName());
        }
    }, [&] { taken = takenAmong(names, folders); });
    return results;
}

QString refusalText(Result result, const QString &file)
{
    // A name is printed with its control and format characters made visible.
    QString shown;
    for (const QChar c : file) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    switch (result) {
    case Result::Added:
        return {};
    case Result::Duplicate:
        return QStringLiteral("%1: %2").arg(shown, localizedString(QStringLiteral("templateExists")));
    case Result::NotFound:
        return QStringLiteral("%1: no such file").arg(shown);
    case Result::Folder:
        return QStringLiteral("%1: a folder is taken in only with add --folder, or with \"acceptFoldersAsTemplates\" on").arg(shown);
    case Result::ImportFailed:
        return QStringLiteral("%1: cannot copy into %2").arg(shown, FileManager::appDirectory());
    case Result::BadName:
        return QStringLiteral("%1: a name with a control or invisible character (a newline, a tab, a zero-width "
                              "space) is not a template name")
            .arg(shown);
    case Result::Reserved:
        return QStringLiteral("%1: this name is reserved for Papernest's own files").arg(shown);
    case Result::NotAFile:
        return QStringLiteral("%1: not a regular file (a pipe, a socket or a device)").arg(shown);
    case Result::SaveFailed:
        return QStringLiteral("%1: the templates table cannot be saved (%2)").arg(shown, Preferences::lastSaveError());
    }
    return {};
}

} // namespace TemplateIntake
