/*
 * Lists, finds, names, copies and deletes templates across two folders, the user's own in the
 * group container and the built-in ones among the resources. Template names from callers pass
 * isPlainFileName() before they are joined to a folder, and a lookup tries the user's folder
 * first. Copies that must not replace anything go through copyTemplate(), which alternates between
 * freeFileName() and a NoReplace copy because the folder can change between two steps; imports
 * replace instead. Listings are read from disk on each call and not cached here.
 */
#include "FileManager.h"

#include "Constants.h"
#include "FileCopy.h"
#include "FreeName.h"
#include "PNLog.h"

#include "bundle/Bundle.h"
#include "container/GroupContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Every entry of a folder in the order the file system lists them, "." and ".." left out.
std::optional<QStringList> listFolder(const QString &folder)
{
    // Nothing means the folder could not be read, which callers can tell from an empty list.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        // Tested character by character so that other names starting with a dot, such as ".a" or
        // "...", are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // Decoded into a string at once, since the entry's buffer may be overwritten by the next
        // readdir().
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

bool pathExists(const QString &path)
{
    struct stat st;
    // lstat() does not follow links, so a dangling symbolic link counts as existing and its name
    // is not taken for a free one.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString joined(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// The copy number of `candidate` when it is stem.ext (0) or stem-<digits>.ext, compared without
// regard to case with Unicode case folding; -1 otherwise. (Posix::FreeName decides the names
// that ASCII case alone decides.)
qint64 copyNumber(const QString &candidate, const QString &stem, const QString &extension)
{
    const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Keeps stem and tail from overlapping: with stem "a.b" and extension "b", the candidate "a.b"
    // starts and ends correctly but has 3 characters where 5 are needed, and the middle would get
    // a negative length.
    if (candidate.size() < stem.size() + tail.size())
        return -1;
    if (!candidate.startsWith(stem, Qt::CaseInsensitive) || !candidate.endsWith(tail, Qt::CaseInsensitive))
        return -1;
    const QStringView middle = QStringView(candidate).mid(stem.size(), candidate.size() - stem.size() - tail.size());
    if (middle.isEmpty())
        return 0;
    // A lone "-" is no number. At most 19 characters means a dash and 18 digits, which a qint64
    // holds without overflow. For stem "Note", "Note-12.txt" leaves "-12" and gives 12.
    if (middle.size() < 2 || middle.front() != QLatin1Char('-') || middle.size() > 19)
        return -1;
    qint64 number = 0;
    for (const QChar c : middle.mid(1)) {
        // Accepts ASCII digits alone; digits of other scripts make the name an unrelated one.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

} // namespace

// Only the whole names "." and ".." are refused, so ".hidden" passes. A NUL is refused because a C
// path would end there and name something else.
bool FileManager::isPlainFileName(const QString &name)
{
    // Posix::isPlainFileName on the bytes; here on the characters, without encoding each name.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

std::optional<QStringList> FileManager::listTemplateNames(const QString &folder)
{
    auto names = listFolder(folder);
    // Matches anywhere in the name and with regard to case, so "x.plist.partial" is dropped as
    // well.
    if (names)
        names->removeIf([](const QString &name) { return name.contains(QLatin1String(".plist")); });
    return names;
}

bool FileManager::visitTemplateNames(const QString &folder,
                                     const std::function<void(QByteArrayView ascii, const QString &other)> &visit)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    // Returns before any visit, so a false result means the visitor was not called.
    if (!dir)
        return false;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        bool ascii = true;
        bool plist = false;
        size_t length = 0;
        // One pass finds the length, whether all bytes are ASCII and whether ".plist" occurs.
        // strncmp() stops at the terminating NUL, so a short rest of the name is not overrun.
        for (; name[length]; ++length) {
            ascii = ascii && static_cast<unsigned char>(name[length]) < 0x80;
            plist = plist || (name[length] == '.' && std::strncmp(name + length, ".plist", 6) == 0);
        }
        // The view handed to the visitor points into the directory entry and is good only during
        // the call; a visitor that keeps the name has to copy it.
        if (ascii) {
            // An ASCII name reads as its bytes.
            if (!plist)
                visit(QByteArrayView(name, qsizetype(length)), QString());
            continue;
        }
        // Filtered again on the decoded text, so the answer matches what listTemplateNames() gives
        // for the same name.
        const QString decoded = QFile::decodeName(name);
        if (!decoded.contains(QLatin1String(".plist")))
            visit(QByteArrayView(), decoded);
    }
    ::closedir(dir);
    return true;
}

QString FileManager::builtInTemplatesPath()
{
    const QString path = Bundle::resourcePath() + QLatin1Char('/') + Papernest::builtInTemplatesFolderName;
    PNLog("bundle", path);
    return path;
}

QStringList FileManager::builtInTemplateNames()
{
    // An unreadable folder counts as one without templates.
    return listTemplateNames(builtInTemplatesPath()).value_or(QStringList());
}

QStringList FileManager::userTemplateNames()
{
    const QString folder = appDirectory();
    if (folder.isEmpty())
        return {};
    return listTemplateNames(folder).value_or(QStringList());
}

QStringList FileManager::allTemplateNames()
{
    return builtInTemplateNames() + userTemplateNames();
}

QString FileManager::appDirectory()
{
    const QString container = GroupContainer::containerPathForGroup(Papernest::groupIdentifier);
    if (container.isEmpty()) {
        PNLog("no group container");
        return {};
    }
    const QString path = joined(container, Papernest::appDirectoryName);
    // Creates one level, open to the owner alone. If another process creates the folder between
    // the check and this call, mkdir() fails but the path is still right.
    if (!pathExists(path))
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    PNLog("appDirectory.path: ", path);
    return path;
}

QString FileManager::templatePath(const QString &templateName)
{
    if (!isPlainFileName(templateName)) {
        PNLog("refused template name", templateName);
        return {};
    }
    const QString folder = appDirectory();
    if (!folder.isEmpty()) {
        const QString candidate = joined(folder, templateName);
        if (pathExists(candidate))
            return candidate;
    }
    // A template missing here as well shows up later, as a failed copy.
    return joined(builtInTemplatesPath(), templateName);
}

QString FileManager::freeFileName(const QString &fileName, const QString &directory)
{
    if (!isPlainFileName(fileName))
        return {};
    const auto names = listFolder(directory);
    if (!names)
        return {};
    const Posix::FreeName::Parts parts = Posix::FreeName::split(fileName.toStdString());
    const QString stem = QString::fromStdString(parts.stem);
    const QString extension = QString::fromStdString(parts.extension);
    const bool ascii = Posix::FreeName::isAscii(parts.stem) && Posix::FreeName::isAscii(parts.extension);
    // Starting at 0 makes the first copy "-1" even when nothing matches, since unrelated names
    // give -1. Gaps are not filled: "Note.txt" and "Note-3.txt" lead to "Note-4.txt".
    qint64 highest = 0;
    for (const QString &name : *names) {
        // The ASCII rule goes first; a name it leaves undecided, or a stem or extension outside
        // ASCII, goes to the Unicode comparison above.
        qint64 number = ascii ? Posix::FreeName::copyNumber(QFile::encodeName(name).toStdString(), parts)
                              : Posix::FreeName::undecided;
        if (number == Posix::FreeName::undecided)
            number = copyNumber(name, stem, extension);
        highest = std::max(highest, number);
    }
    // The listing may be stale by the time we look; step past any name that exists now.
    for (qint64 number = highest + 1; number <= highest + Posix::FreeName::candidatesTried; ++number) {
        const QString path = joined(directory, QString::fromStdString(Posix::FreeName::candidate(parts, number)));
        // Free at this moment but not reserved, so the caller has to copy with NoReplace.
        if (!pathExists(path)) {
            PNLog("free name", path);
            return path;
        }
    }
    return {};
}

bool FileManager::copyTemplate(const QString &source, QString &destination, const QString &templateName,
                               const FileCopy::Transform *transform, QString *errorText)
{
    QString error;
    // Bounded, so a folder where others keep taking names cannot hold the caller forever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (pathExists(destination)) {
            // Starts from templateName, not from the last destination, so a retry after losing
            // "Note-1.txt" gives "Note-2.txt" and not "Note-1-1.txt".
            const QString free = freeFileName(templateName, QFileInfo(destination).absolutePath());
            if (free.isEmpty()) {
                PNLog("error: no free name for", templateName);
                if (errorText)
                    *errorText = QStringLiteral("no free name for ") + templateName;
                return false;
            }
            // Changes the caller's variable before the copy, so after a false result it may name a
            // file this call did not make.
            destination = free;
        }
        PNLog("source: ", source);
        PNLog("destination: ", destination);
        // A failure is worth another round only if the destination has appeared and the source is
        // still there; a full disk, for example, ends the loop.
        if (FileCopy::copyItem(source, destination, FileCopy::Mode::NoReplace, &error, transform)) {
            PNLog("copied");
            return true;
        }
        // Someone took the name between our look and the copy: look for the next free one.
        if (!pathExists(destination) || !pathExists(source))
            break;
    }
    PNLog("error: ", error);
    if (errorText)
        *errorText = error;
    return false;
}

void FileManager::removeUserFiles()
{
    const QString folder = appDirectory();
    if (folder.isEmpty())
        return;
    // The listing is complete before the first removal, so entries do not vanish under an open
    // readdir() loop.
    const auto names = listFolder(folder);
    if (!names)
        return;
    for (const QString &name : *names) {
        PNLog(name);
        // Matches part of the name, so any entry containing this text is kept.
        if (name.contains(QLatin1String("application_prefs")))
            continue;
        // A failed removal is logged and the loop goes on with the rest.
        const bool deleted = removeItem(QUrl::fromLocalFile(joined(folder, name)));
        PNLog(deleted ? "deleted" : "not deleted");
    }
}

bool FileManager::removeItem(const QUrl &url)
{
    // A URL that is not a local file gives an empty path and so answers true without touching
    // anything.
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !pathExists(path))
        return true;
    return FileCopy::removeItem(path);
}

bool FileManager::importTemplate(const QString &sourcePath)
{
    return importTemplate(sourcePath, appDirectory());
}

bool FileManager::importTemplate(const QString &sourcePath, const QString &folder)
{
    const QString name = QFileInfo(sourcePath).fileName();
    // With an empty folder the join would give "/name", at the root of the file system. A source
    // path ending in "/" has an empty file name and is refused too.
    if (folder.isEmpty() || !isPlainFileName(name)) {
        PNLog("Error: cannot import", sourcePath);
        return false;
    }
    const QString destination = joined(folder, name);
    PNLog("importing to", destination);
    QString error;
    // No transform is passed, so variables in the template stay as written until a file is created
    // from it.
    if (!FileCopy::copyItem(sourcePath, destination, FileCopy::Mode::Replace, &error)) {
        PNLog("Error: ", error);
        return false;
    }
    return true;
}
