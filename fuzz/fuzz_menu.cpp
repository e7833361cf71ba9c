// The extension's menu request as a file manager sends it over the bus, handed to the bus
// method in-process (no bus, so the caller is always allowed). Input lines: the menu kind (a
// number), the targeted URI, then one selected URI a line; "$HOME" stands for the home folder,
// which is watched and holds a.txt, folder/ (with b.txt), link -> folder and dangling -> nowhere;
// ../outside/c.txt lies beside home, outside every watched folder.
//
// Oracles, checked against URIs taken apart here on their own (percent-decoded, "." and ".."
// resolved component by component): no menu for a kind above 3 or for kinds 2 and 3; a menu
// only when the targeted folder (needed for kind 1) and every selected item lie in a watched
// folder; kind 0's item only for a non-empty selection holding no folder; and for plain
// well-formed URIs (no "%", no "?", no "#") in watched folders the menu is there.

#include "FuzzEnvironment.h"

#include "ExtensionService.h"
#include "FinderSync.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <cstdint>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never destroyed: libFuzzer ends the process with exit(), after Qt's own globals are gone.
FinderSyncController *controller = nullptr;
FinderSync *finderSync = nullptr;
ExtensionService *service = nullptr;

// Path components after resolving "." and ".." (".." at the root stays at the root).
QList<QByteArray> resolved(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts;
}

struct Parsed {
    QList<QByteArray> parts;
    bool plain = false; // nothing percent-encoded, no query, no fragment
};

// A "file://" URI taken apart without QUrl: none when it is not one at all.
std::optional<Parsed> parseFileURI(const QByteArray &uri)
{
    if (!uri.startsWith("file://"))
        return std::nullopt;
    QByteArray rest = uri.mid(7);
    if (rest.startsWith("localhost/"))
        rest = rest.mid(9);
    if (!rest.startsWith('/'))
        return std::nullopt;
    Parsed parsed;
    parsed.plain = true;
    for (char c : rest) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
            || c == '.' || c == '-' || c == '_';
        if (!safe)
            parsed.plain = false;
    }
    const qsizetype end = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
    parsed.parts = resolved(QByteArray::fromPercentEncoding(end >= 0 ? rest.left(end) : rest));
    return parsed;
}

QByteArray joined(const QList<QByteArray> &parts)
{
    QByteArray path;
    for (const QByteArray &part : parts)
        path += '/' + part;
    return path.isEmpty() ? QByteArray("/") : path;
}

bool inside(const QList<QByteArray> &parts, const QList<QList<QByteArray>> &roots)
{
    for (const auto &root : roots) {
        if (root.size() <= parts.size() && std::equal(root.cbegin(), root.cend(), parts.cbegin()))
            return true;
    }
    return false;
}

bool isFolder(const QList<QByteArray> &parts)
{
    struct stat st;
    return ::stat(joined(parts).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void touch(const QString &path)
{
    FuzzEnvironment::writeFile(path, "x", 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzEnvironment::setUp();
    new QApplication(*argc, *argv);
    const QString home = FuzzEnvironment::home();
    QDir().mkpath(home + QStringLiteral("/folder"));
    QDir().mkpath(FuzzEnvironment::root() + QStringLiteral("/outside"));
    touch(home + QStringLiteral("/a.txt"));
    touch(home + QStringLiteral("/folder/b.txt"));
    touch(FuzzEnvironment::root() + QStringLiteral("/outside/c.txt"));
    QFile::link(home + QStringLiteral("/folder"), home + QStringLiteral("/link"));
    QFile::link(home + QStringLiteral("/nowhere"), home + QStringLiteral("/dangling"));
    controller = new FinderSyncController;
    finderSync = new FinderSync(controller);
    service = new ExtensionService(*finderSync);
    service->setIdleTimeout(std::chrono::milliseconds(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray homeBytes = QFile::encodeName(FuzzEnvironment::home());
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    input.replace("$HOME", homeBytes);
    QList<QByteArray> lines = input.split('\n');
    const QByteArray kindLine = lines.takeFirst();
    bool numeric = false;
    uint kind = kindLine.trimmed().toUInt(&numeric);
    if (!numeric)
        kind = kindLine.isEmpty() ? 0u : uint(static_cast<unsigned char>(kindLine.at(0))) << 24;
    const QByteArray target = lines.isEmpty() ? QByteArray() : lines.takeFirst();
    QStringList selected;
    for (const QByteArray &line : std::as_const(lines))
        selected.append(QString::fromUtf8(line));

    const FinderMenu menu = service->MenuForMenuKind(kind, QString::fromUtf8(target), selected);

    QList<QList<QByteArray>> roots;
    for (const QUrl &url : controller->directoryURLs())
        roots.append(resolved(QFile::encodeName(url.toLocalFile())));

    // Taken apart here; `known` stays true while every URI is one this parser understands.
    bool known = true, allPlain = true, allInside = true, anyFolder = false;
    std::optional<Parsed> targeted;
    if (!target.isEmpty()) {
        targeted = parseFileURI(target);
        known = known && targeted.has_value();
        if (targeted) {
            allPlain = allPlain && targeted->plain;
            allInside = allInside && inside(targeted->parts, roots);
        }
    }
    for (const QByteArray &line : std::as_const(lines)) {
        const auto item = parseFileURI(line);
        known = known && item.has_value();
        if (!item)
            continue;
        allPlain = allPlain && item->plain;
        allInside = allInside && inside(item->parts, roots);
        anyFolder = anyFolder || isFolder(item->parts);
    }

    if (kind > FinderSync::contextualMenuForContainer && !menu.isEmpty())
        FuzzEnvironment::fail("a menu for kind", QString::number(kind));
    if (!menu.isEmpty() && known && !allInside)
        FuzzEnvironment::fail("a menu for an item outside the watched folders", QString::fromUtf8(input.left(400)));
    if (!menu.isEmpty() && menu.size() != 1)
        FuzzEnvironment::fail("a menu of more than one item");
    // The home folder: outside it, items on a memory or kernel file system (where the fuzzer's
    // other folders are) get no menu on purpose.
    const QList<QList<QByteArray>> home{resolved(homeBytes)};
    bool allInHome = !targeted || inside(targeted->parts, home);
    for (const QByteArray &line : std::as_const(lines)) {
        const auto item = parseFileURI(line);
        allInHome = allInHome && item && inside(item->parts, home);
    }
    if (kind == FinderSync::contextualMenuForContainer) {
        if (!menu.isEmpty() && target.isEmpty())
            FuzzEnvironment::fail("a folder menu without a targeted folder");
        if (!menu.isEmpty() && menu.constFirst().action != FinderSync::createNewFileAction)
            FuzzEnvironment::fail("a folder menu with another action", menu.constFirst().action);
        // Expected for an existing folder in the home folder (outside it, a folder on a memory
        // or kernel file system is refused on purpose; a target that is a file or is gone too).
        if (menu.isEmpty() && known && allPlain && allInside && targeted && isFolder(targeted->parts)
            && inside(targeted->parts, home))
            FuzzEnvironment::fail("no folder menu for a watched folder", QString::fromUtf8(input.left(400)));
    }
    if (kind == FinderSync::contextualMenuForItems) {
        if (!menu.isEmpty() && (selected.isEmpty() || anyFolder))
            FuzzEnvironment::fail("an add-as-template item for a selection that is empty or holds a folder",
                QString::fromUtf8(input.left(400)));
        if (!menu.isEmpty() && menu.constFirst().action != FinderSync::addAsTemplateAction)
            FuzzEnvironment::fail("an items menu with another action", menu.constFirst().action);
        if (menu.isEmpty() && known && allPlain && allInside && allInHome && !selected.isEmpty() && !anyFolder)
            FuzzEnvironment::fail("no add-as-template item for plain files", QString::fromUtf8(input.left(400)));
    }
    return 0;
}
