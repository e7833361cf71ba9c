#include "Integrations.h"

#include "bundle/Bundle.h"
#include "loginitems/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>

#ifndef PN_NAUTILUS_EXTENSION_DIR
#define PN_NAUTILUS_EXTENSION_DIR ""
#endif

namespace Integrations {
namespace {

const QString createTitle = QStringLiteral("Papernest...");
const QString iconName = QStringLiteral("papernest");
const QString nautilusModuleName = QStringLiteral("libpapernest-nautilus.so");
const QString thunarCreateId = QStringLiteral("com.tamberlin.papernest.create-new-file");
const QString thunarAddId = QStringLiteral("com.tamberlin.papernest.add-as-template");

struct LocalizedTitle {
    QString text; // the English text, for readers without a match
    QList<std::pair<QString, QString>> byLanguage; // ("es", "...") for every other catalogue
};

// "Add as Template" in every catalogue the program carries, so that one install serves
// whatever language the desktop runs in.
LocalizedTitle addAsTemplateTitle()
{
    static const char key[] = "add_as_template";
    LocalizedTitle title { QStringLiteral("Add as Template"), {} };
    const QDir folder(Bundle::resourcePath() + QStringLiteral("/translations"));
    const QStringList catalogues = folder.entryList({ QStringLiteral("papernest_*.qm") }, QDir::Files, QDir::Name);
    for (const QString &file : catalogues) {
        const QString language = QFileInfo(file).completeBaseName().mid(int(sizeof("papernest_") - 1));
        QTranslator translator;
        if (language.isEmpty() || !translator.load(folder.filePath(file)))
            continue;
        const QString text = translator.translate(nullptr, key);
        if (text.isEmpty())
            continue;
        if (language == QLatin1String("en"))
            title.text = text;
        else
            title.byLanguage.append({ language, text });
    }
    return title;
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Dolphin's and Nemo's entries, relative to a data folder: the user's ($XDG_DATA_HOME) or a
// system one ($XDG_DATA_DIRS, where the package puts the same files).
const QString dolphinCreateFile = QStringLiteral("kio/servicemenus/papernest.desktop");
const QString dolphinAddFile = QStringLiteral("kio/servicemenus/papernest-add-as-template.desktop");
const QString nemoCreateFile = QStringLiteral("nemo/actions/papernest.nemo_action");
const QString nemoAddFile = QStringLiteral("nemo/actions/papernest-add-as-template.nemo_action");

QString dolphinCreatePath()
{
    return dataHome() + QLatin1Char('/') + dolphinCreateFile;
}
QString dolphinAddPath()
{
    return dataHome() + QLatin1Char('/') + dolphinAddFile;
}
QString nemoCreatePath()
{
    return dataHome() + QLatin1Char('/') + nemoCreateFile;
}
QString nemoAddPath()
{
    return dataHome() + QLatin1Char('/') + nemoAddFile;
}

QStringList relativeEntryFiles(FileManager fileManager)
{
    switch (fileManager) {
    case FileManager::Dolphin:
        return { dolphinCreateFile, dolphinAddFile };
    case FileManager::Nemo:
        return { nemoCreateFile, nemoAddFile };
    case FileManager::Nautilus:
    case FileManager::Thunar:
        break;
    }
    return {};
}

// For each of our entry files, the first copy in the system data folders (in their order of
// precedence); empty unless every one of them is there.
QStringList systemEntryFiles(FileManager fileManager)
{
    const QStringList relative = relativeEntryFiles(fileManager);
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).mid(1);
    QStringList found;
    for (const QString &file : relative) {
        for (const QString &folder : folders) {
            const QString path = folder + QLatin1Char('/') + file;
            if (QFileInfo(path).isFile()) {
                found << path;
                break;
            }
        }
    }
    return !relative.isEmpty() && found.size() == relative.size() ? found : QStringList();
}
QString thunarPath()
{
    return configHome() + QStringLiteral("/Thunar/uca.xml");
}

QString nautilusModulePath()
{
    const QString folder = QStringLiteral(PN_NAUTILUS_EXTENSION_DIR);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + nautilusModuleName;
}

// The Exec value of a desktop entry (Dolphin, Nemo): the program quoted by the Desktop Entry
// rules, then the value escaped as every string value is.
QString execValue(const QString &program, const QString &verb, const QString &fieldCode)
{
    return DesktopEntry::escapeValue(
        DesktopEntry::quoteExecArgument(program) + QLatin1Char(' ') + verb + QLatin1Char(' ') + fieldCode);
}

QString nameLines(const LocalizedTitle &title)
{
    QString lines = QStringLiteral("Name=") + DesktopEntry::escapeValue(title.text) + QLatin1Char('\n');
    for (const auto &[language, text] : title.byLanguage)
        lines += QStringLiteral("Name[%1]=").arg(language) + DesktopEntry::escapeValue(text) + QLatin1Char('\n');
    return lines;
}

// KIO shows items for inode/directory on a folder's background (and on a selected folder);
// all/allfiles matches plain files only, so a selection holding a folder gets no item.
QByteArray dolphinCreateMenu(const QString &program)
{
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Service\n"
                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                           "MimeType=inode/directory;\n"
                           "X-KDE-Protocols=file\n"
                           "X-KDE-Priority=TopLevel\n"
                           "Actions=papernestCreateNewFile;\n"
                           "\n"
                           "[Desktop Action papernestCreateNewFile]\n")
        + nameLines({ createTitle, {} }) + QStringLiteral("Icon=") + iconName + QLatin1Char('\n')
        + QStringLiteral("Exec=") + execValue(program, QStringLiteral("create"), QStringLiteral("%f"))
        + QLatin1Char('\n'))
        .toUtf8();
}

QByteArray dolphinAddMenu(const QString &program)
{
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Service\n"
                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                           "MimeType=all/allfiles;\n"
                           "X-KDE-Protocols=file\n"
                           "X-KDE-Priority=TopLevel\n"
                           "Actions=papernestAddAsTemplate;\n"
                           "\n"
                           "[Desktop Action papernestAddAsTemplate]\n")
        + nameLines(addAsTemplateTitle()) + QStringLiteral("Icon=") + iconName + QLatin1Char('\n')
        + QStringLiteral("Exec=") + execValue(program, QStringLiteral("add-as-template"), QStringLiteral("%F"))
        + QLatin1Char('\n'))
        .toUtf8();
}

// Nemo pastes the paths into Exec (Quote=double wraps each) and splits the result like a shell;
// a '%' in the program's path would be read as one of its field codes, and it has no escape.
std::optional<QByteArray> nemoAction(const QString &program, bool create, QString *error)
{
    if (program.contains(QLatin1Char('%'))) {
        *error = QStringLiteral("Nemo cannot run a program whose path holds '%': %1").arg(program);
        return std::nullopt;
    }
    // Dependencies is a list: a ';' inside the path is escaped, and Nemo hides the item once
    // the program is gone.
    const QString dependency = DesktopEntry::escapeValue(program).replace(QLatin1Char(';'), QLatin1String("\\;"));
    QString text = QStringLiteral("[Nemo Action]\nActive=true\n");
    text += create ? nameLines({ createTitle, {} }) : nameLines(addAsTemplateTitle());
    text += QStringLiteral("Icon-Name=") + iconName + QLatin1Char('\n');
    text += QStringLiteral("Exec=")
        + (create ? execValue(program, QStringLiteral("create"), QStringLiteral("%P"))
                  : execValue(program, QStringLiteral("add-as-template"), QStringLiteral("%F")))
        + QLatin1Char('\n');
    text += create ? QStringLiteral("Selection=none\nExtensions=any;\n")
                   : QStringLiteral("Selection=notnone\nExtensions=nodirs;\n");
    // Without it Nemo offers the items in trash:///, network places and every other location
    // that is not a local folder, where papernest-fm-action can only refuse.
    text += QStringLiteral("UriScheme=file\n");
    text += QStringLiteral("Quote=double\nDependencies=") + dependency + QStringLiteral(";\n");
    return text.toUtf8();
}

bool writeFile(const QString &path, const QByteArray &contents, bool executable, QString *error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    if (executable) {
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (!QFile::setPermissions(path, mode)) {
            *error = QStringLiteral("cannot make %1 executable").arg(path);
            return false;
        }
    }
    return true;
}

bool removeFile(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    *error = QStringLiteral("cannot remove %1").arg(path);
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- Thunar's uca.xml -----------------------------------------------------------------------
//
// The document is read into a flat list of tokens and written back from it, so everything that
// is not ours (other actions, comments, the user's layout) survives as the reader saw it.

struct Token {
    QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
    QString name; // element's qualified name, PI target, entity name
    QString text; // characters, comment, PI data, DTD
    QXmlStreamAttributes attributes;
    bool cdata = false;
};

using Tokens = QList<Token>;

Token startElement(const QString &name, const QXmlStreamAttributes &attributes = {})
{
    Token token;
    token.type = QXmlStreamReader::StartElement;
    token.name = name;
    token.attributes = attributes;
    return token;
}

Token endElement(const QString &name)
{
    Token token;
    token.type = QXmlStreamReader::EndElement;
    token.name = name;
    return token;
}

Token characters(const QString &text)
{
    Token token;
    token.type = QXmlStreamReader::Characters;
    token.text = text;
    return token;
}

bool isWhitespace(const Token &token)
{
    return token.type == QXmlStreamReader::Characters && !token.cdata && token.text.trimmed().isEmpty();
}

std::optional<Tokens> readTokens(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    // Qualified names as written: the file declares no namespaces, and xml:lang stays xml:lang.
    reader.setNamespaceProcessing(false);
    Tokens tokens;
    while (!reader.atEnd()) {
        reader.readNext();
        Token token;
        token.type = reader.tokenType();
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            token.name = reader.qualifiedName().toString();
            token.attributes = reader.attributes();
            break;
        case QXmlStreamReader::EndElement:
            token.name = reader.qualifiedName().toString();
            break;
        case QXmlStreamReader::Characters:
            token.text = reader.text().toString();
            token.cdata = reader.isCDATA();
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
            token.text = reader.text().toString();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            token.name = reader.processingInstructionTarget().toString();
            token.text = reader.processingInstructionData().toString();
            break;
        case QXmlStreamReader::EntityReference:
            token.name = reader.name().toString();
            break;
        default:
            continue;
        }
        tokens.append(token);
    }
    if (reader.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return std::nullopt;
    }
    return tokens;
}

QByteArray writeTokens(const Tokens &tokens)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument(QStringLiteral("1.0"));
    // The reader keeps no layout outside the root element: one item a line there.
    int depth = 0;
    for (const Token &token : tokens) {
        if (depth == 0) {
            if (token.type == QXmlStreamReader::Characters)
                continue;
            writer.writeCharacters(QStringLiteral("\n"));
        }
        switch (token.type) {
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(token.name);
            writer.writeAttributes(token.attributes);
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (token.cdata)
                writer.writeCDATA(token.text);
            else
                writer.writeCharacters(token.text);
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(token.text);
            break;
        case QXmlStreamReader::DTD:
            writer.writeDTD(token.text);
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(token.name, token.text);
            break;
        case QXmlStreamReader::EntityReference:
            writer.writeEntityReference(token.name);
            break;
        default:
            break;
        }
    }
    writer.writeEndDocument(); // ends with a line break
    return out;
}

// One <action> element among the root's children: its token range and unique-id.
struct ActionBlock {
    qsizetype begin = 0; // the start tag
    qsizetype end = 0; // the end tag
    QString uniqueId;
    QString command;
};

struct Document {
    Tokens tokens;
    qsizetype rootEnd = -1; // index of </actions>
    QList<ActionBlock> actions;
};

QString childText(const Tokens &tokens, const ActionBlock &block, const QString &element)
{
    for (qsizetype i = block.begin + 1; i < block.end; ++i) {
        if (tokens.at(i).type != QXmlStreamReader::StartElement || tokens.at(i).name != element)
            continue;
        QString text;
        for (qsizetype j = i + 1; j < block.end && tokens.at(j).type == QXmlStreamReader::Characters; ++j)
            text += tokens.at(j).text;
        return text.trimmed();
    }
    return QString();
}

std::optional<Document> parseActions(const QByteArray &xml, QString *error)
{
    auto tokens = readTokens(xml, error);
    if (!tokens)
        return std::nullopt;
    Document document;
    document.tokens = std::move(*tokens);
    int depth = 0;
    bool sawRoot = false;
    for (qsizetype i = 0; i < document.tokens.size(); ++i) {
        const Token &token = document.tokens.at(i);
        if (token.type == QXmlStreamReader::StartElement) {
            if (depth == 0) {
                if (token.name != QLatin1String("actions")) {
                    *error = QStringLiteral("the root element is <%1>, not <actions>").arg(token.name);
                    return std::nullopt;
                }
                sawRoot = true;
            } else if (depth == 1 && token.name == QLatin1String("action")) {
                document.actions.append({ i, i, {}, {} });
            }
            ++depth;
        } else if (token.type == QXmlStreamReader::EndElement) {
            --depth;
            if (depth == 1 && token.name == QLatin1String("action") && !document.actions.isEmpty())
                document.actions.last().end = i;
            else if (depth == 0)
                document.rootEnd = i;
        }
    }
    if (!sawRoot || document.rootEnd < 0) {
        *error = QStringLiteral("no <actions> element");
        return std::nullopt;
    }
    for (ActionBlock &block : document.actions) {
        block.uniqueId = childText(document.tokens, block, QStringLiteral("unique-id"));
        block.command = childText(document.tokens, block, QStringLiteral("command"));
    }
    return document;
}

// Thunar runs the command with /bin/sh -c after replacing its field codes ("%%" is a '%'); the
// Desktop Entry quoting suits sh as well once the path is always inside the double quotes.
QString thunarCommand(const QString &program, const QString &verb, const QString &fieldCode)
{
    QString quoted = DesktopEntry::quoteExecArgument(program);
    if (!quoted.startsWith(QLatin1Char('"')))
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    return quoted + QLatin1Char(' ') + verb + QLatin1Char(' ') + fieldCode;
}

QString thunarCreateCommand(const QString &program)
{
    return thunarCommand(program, QStringLiteral("create"), QStringLiteral("%f"));
}

QString thunarAddCommand(const QString &program)
{
    return thunarCommand(program, QStringLiteral("add-as-template"), QStringLiteral("%F"));
}

// Our action in the layout Thunar itself writes.
Tokens thunarAction(
    const QString &uniqueId, const LocalizedTitle &title, const QString &command, const QStringList &types)
{
    Tokens tokens { startElement(QStringLiteral("action")) };
    const auto element
        = [&tokens](const QString &name, const QString &text, const QXmlStreamAttributes &attributes = {}) {
              tokens << characters(QStringLiteral("\n\t")) << startElement(name, attributes);
              if (!text.isEmpty())
                  tokens << characters(text);
              tokens << endElement(name);
          };
    element(QStringLiteral("icon"), iconName);
    element(QStringLiteral("name"), title.text);
    for (const auto &[language, text] : title.byLanguage) {
        QXmlStreamAttributes attributes;
        attributes.append(QStringLiteral("xml:lang"), language);
        element(QStringLiteral("name"), text, attributes);
    }
    element(QStringLiteral("submenu"), QString());
    element(QStringLiteral("unique-id"), uniqueId);
    element(QStringLiteral("command"), command);
    element(QStringLiteral("description"), QString());
    element(QStringLiteral("range"), QString());
    element(QStringLiteral("patterns"), QStringLiteral("*"));
    for (const QString &type : types)
        element(type, QString());
    tokens << characters(QStringLiteral("\n")) << endElement(QStringLiteral("action"));
    return tokens;
}

bool isOurs(const ActionBlock &block)
{
    return block.uniqueId == thunarCreateId || block.uniqueId == thunarAddId;
}

// The document with our actions taken out (each with the line break before it), and, when
// `replacements` is given, ours put back: in place of the first old one of the same id, else at
// the end of the list.
Tokens rewriteActions(const Document &document, const QHash<QString, Tokens> &replacements)
{
    const Tokens &tokens = document.tokens;
    Tokens out;
    QSet<QString> placed;
    qsizetype next = 0;
    for (const ActionBlock &block : document.actions) {
        if (!isOurs(block))
            continue;
        const bool replace = replacements.contains(block.uniqueId) && !placed.contains(block.uniqueId);
        qsizetype keepUntil = block.begin;
        if (!replace && keepUntil > next && isWhitespace(tokens.at(keepUntil - 1)))
            --keepUntil;
        out.append(tokens.mid(next, keepUntil - next));
        if (replace) {
            out.append(replacements.value(block.uniqueId));
            placed.insert(block.uniqueId);
        }
        next = block.end + 1;
    }
    out.append(tokens.mid(next, document.rootEnd - next));
    for (const QString &id : { thunarCreateId, thunarAddId }) {
        if (!replacements.contains(id) || placed.contains(id))
            continue;
        if (out.isEmpty() || !isWhitespace(out.last()))
            out << characters(QStringLiteral("\n"));
        out.append(replacements.value(id));
        out << characters(QStringLiteral("\n"));
    }
    out.append(tokens.mid(document.rootEnd));
    return out;
}

// The user's uca.xml; without one, the first system one Thunar would fall back to; else none.
QByteArray thunarStartingPoint()
{
    if (QFileInfo::exists(thunarPath()))
        return readAll(thunarPath());
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (qsizetype i = 1; i < folders.size(); ++i) {
        const QString system = folders.at(i) + QStringLiteral("/Thunar/uca.xml");
        if (QFileInfo(system).isFile())
            return readAll(system);
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
}

bool installThunar(const QString &program, QString *error)
{
    QString problem;
    const auto document = parseActions(thunarStartingPoint(), &problem);
    if (!document) {
        *error = QStringLiteral("cannot read %1 (%2); it was left as it is").arg(thunarPath(), problem);
        return false;
    }
    const LocalizedTitle addTitle = addAsTemplateTitle();
    const QHash<QString, Tokens> ours {
        { thunarCreateId,
            thunarAction(
                thunarCreateId, { createTitle, {} }, thunarCreateCommand(program), { QStringLiteral("directories") }) },
        { thunarAddId,
            thunarAction(thunarAddId, addTitle, thunarAddCommand(program),
                { QStringLiteral("audio-files"), QStringLiteral("image-files"), QStringLiteral("other-files"),
                    QStringLiteral("text-files"), QStringLiteral("video-files") }) },
    };
    return writeFile(thunarPath(), writeTokens(rewriteActions(*document, ours)), false, error);
}

bool removeThunar(QString *error)
{
    if (!QFileInfo::exists(thunarPath()))
        return true;
    QString problem;
    const auto document = parseActions(readAll(thunarPath()), &problem);
    if (!document) {
        *error = QStringLiteral("cannot read %1 (%2); it was left as it is").arg(thunarPath(), problem);
        return false;
    }
    if (std::none_of(document->actions.cbegin(), document->actions.cend(), isOurs))
        return true;
    return writeFile(thunarPath(), writeTokens(rewriteActions(*document, {})), false, error);
}

State thunarState(const QString &program)
{
    QString problem;
    const auto document = parseActions(readAll(thunarPath()), &problem);
    if (!document)
        return State::NotInstalled;
    int current = 0;
    int found = 0;
    for (const ActionBlock &block : document->actions) {
        if (!isOurs(block))
            continue;
        ++found;
        const QString wanted
            = block.uniqueId == thunarCreateId ? thunarCreateCommand(program) : thunarAddCommand(program);
        if (block.command == wanted)
            ++current;
    }
    if (found == 0)
        return State::NotInstalled;
    return current == 2 && found == 2 ? State::Installed : State::Outdated;
}

// What install writes for Dolphin or Nemo: (file relative to a data folder, contents), in the
// order of relativeEntryFiles().
std::optional<QList<std::pair<QString, QByteArray>>> entryContents(
    FileManager fileManager, const QString &program, QString *error)
{
    switch (fileManager) {
    case FileManager::Dolphin:
        return QList<std::pair<QString, QByteArray>> { { dolphinCreateFile, dolphinCreateMenu(program) },
            { dolphinAddFile, dolphinAddMenu(program) } };
    case FileManager::Nemo: {
        const auto create = nemoAction(program, true, error);
        const auto add = create ? nemoAction(program, false, error) : std::nullopt;
        if (!add)
            return std::nullopt;
        return QList<std::pair<QString, QByteArray>> { { nemoCreateFile, *create }, { nemoAddFile, *add } };
    }
    case FileManager::Nautilus:
    case FileManager::Thunar:
        break;
    }
    *error = QStringLiteral("only Dolphin and Nemo have entry files of their own");
    return std::nullopt;
}

// Whether the package's entries make the user's unnecessary. Nemo shows every file of every
// folder, so a user's copy beside the package's would be a second item: the package's always
// serve. KIO takes the first file of each name (the user's folder first): a user's copy replaces
// the package's, which is needed only when it would run another program.
bool systemEntriesServe(FileManager fileManager, const QString &program)
{
    const QStringList system = systemEntryFiles(fileManager);
    if (system.isEmpty())
        return false;
    if (fileManager == FileManager::Nemo)
        return true;
    QString problem;
    const auto entries = entryContents(fileManager, program, &problem);
    if (!entries)
        return false;
    for (qsizetype i = 0; i < system.size(); ++i) {
        if (readAll(system.at(i)) != entries->at(i).second)
            return false;
    }
    return true;
}

// Files we own outright: installed when each holds exactly what install writes today.
State ownedFilesState(const QList<std::pair<QString, QByteArray>> &expected, bool executable)
{
    int present = 0;
    int current = 0;
    for (const auto &[path, contents] : expected) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        ++present;
        if (readAll(path) == contents && (!executable || info.isExecutable()))
            ++current;
    }
    if (present == 0)
        return State::NotInstalled;
    return current == expected.size() ? State::Installed : State::Outdated;
}

QString executableName(FileManager fileManager)
{
    switch (fileManager) {
    case FileManager::Nautilus:
        return QStringLiteral("nautilus");
    case FileManager::Dolphin:
        return QStringLiteral("dolphin");
    case FileManager::Nemo:
        return QStringLiteral("nemo");
    case FileManager::Thunar:
        return QStringLiteral("thunar");
    }
    return QString();
}

QString stateText(State state)
{
    switch (state) {
    case State::Installed:
        return QStringLiteral("installed");
    case State::Outdated:
        return QStringLiteral("outdated");
    case State::SystemWide:
        return QStringLiteral("installed system-wide");
    case State::NotInstalled:
        break;
    }
    return QStringLiteral("not installed");
}

} // namespace

QString defaultActionProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/papernest-fm-action");
}

QStringList files(FileManager fileManager)
{
    switch (fileManager) {
    case FileManager::Nautilus:
        return nautilusModulePath().isEmpty() ? QStringList() : QStringList { nautilusModulePath() };
    case FileManager::Dolphin:
        return { dolphinCreatePath(), dolphinAddPath() };
    case FileManager::Nemo:
        return { nemoCreatePath(), nemoAddPath() };
    case FileManager::Thunar:
        return { thunarPath() };
    }
    return {};
}

bool install(FileManager fileManager, const QString &program, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (fileManager == FileManager::Nautilus) {
        *error = QStringLiteral("the Nautilus module comes with the package (%1); there is nothing to install per user")
                     .arg(nautilusModulePath().isEmpty() ? QStringLiteral("Nautilus's extension folder")
                                                         : nautilusModulePath());
        return false;
    }
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
        *error = QStringLiteral("%1 is missing or not executable").arg(program);
        return false;
    }
    if (fileManager == FileManager::Thunar)
        return installThunar(program, error);
    // Our own files go, so that nothing of ours is left to point at a removed package.
    if (systemEntriesServe(fileManager, program))
        return remove(fileManager, error);
    const auto entries = entryContents(fileManager, program, error);
    if (!entries)
        return false;
    // KIO runs service menus from the user's folders only when they are executable.
    const bool executable = fileManager == FileManager::Dolphin;
    for (const auto &[file, contents] : *entries) {
        if (!writeFile(dataHome() + QLatin1Char('/') + file, contents, executable, error))
            return false;
    }
    return true;
}

bool writeSystemEntries(FileManager fileManager, const QString &dataFolder, const QString &program, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!QFileInfo(program).isAbsolute()) {
        *error = QStringLiteral("the entries need the program's absolute path, not %1").arg(program);
        return false;
    }
    const auto entries = entryContents(fileManager, program, error);
    if (!entries)
        return false;
    for (const auto &[file, contents] : *entries) {
        const QString path = dataFolder + QLatin1Char('/') + file;
        if (!writeFile(path, contents, false, error))
            return false;
        const QFileDevice::Permissions mode
            = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (!QFile::setPermissions(path, mode)) {
            *error = QStringLiteral("cannot set the permissions of %1").arg(path);
            return false;
        }
    }
    return true;
}

QStringList systemFiles(FileManager fileManager)
{
    return systemEntryFiles(fileManager);
}

bool remove(FileManager fileManager, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    switch (fileManager) {
    case FileManager::Nautilus:
        *error = QStringLiteral("the Nautilus module belongs to the package; remove the package to remove it");
        return false;
    case FileManager::Dolphin:
        return removeFile(dolphinCreatePath(), error) && removeFile(dolphinAddPath(), error);
    case FileManager::Nemo:
        return removeFile(nemoCreatePath(), error) && removeFile(nemoAddPath(), error);
    case FileManager::Thunar:
        return removeThunar(error);
    }
    return false;
}

State state(FileManager fileManager, const QString &program)
{
    switch (fileManager) {
    case FileManager::Nautilus:
        return !nautilusModulePath().isEmpty() && QFileInfo(nautilusModulePath()).isFile() ? State::Installed
                                                                                           : State::NotInstalled;
    case FileManager::Dolphin:
    case FileManager::Nemo: {
        const bool system = !systemEntryFiles(fileManager).isEmpty();
        if (fileManager == FileManager::Nemo && system) {
            // A user's copy beside the package's shows every item twice; install clears it.
            const QStringList own = files(fileManager);
            const bool doubled = std::any_of(own.cbegin(), own.cend(),
                [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); });
            return doubled ? State::Outdated : State::SystemWide;
        }
        QString problem;
        QList<std::pair<QString, QByteArray>> expected;
        const auto entries = entryContents(fileManager, program, &problem);
        const QStringList relative = relativeEntryFiles(fileManager);
        for (qsizetype i = 0; i < relative.size(); ++i)
            expected.append(
                { dataHome() + QLatin1Char('/') + relative.at(i), entries ? entries->at(i).second : QByteArray() });
        const State own = ownedFilesState(expected, fileManager == FileManager::Dolphin);
        return own == State::NotInstalled && system ? State::SystemWide : own;
    }
    case FileManager::Thunar:
        return thunarState(program);
    }
    return State::NotInstalled;
}

QString statusReport(const QString &program)
{
    QString report;
    for (FileManager fileManager :
        { FileManager::Nautilus, FileManager::Dolphin, FileManager::Nemo, FileManager::Thunar }) {
        const QString name = executableName(fileManager);
        const bool found = !QStandardPaths::findExecutable(name).isEmpty();
        const State current = state(fileManager, program);
        const QStringList where = current == State::SystemWide ? systemFiles(fileManager) : files(fileManager);
        report += name + QLatin1Char('\t') + (found ? QStringLiteral("found") : QStringLiteral("not found"))
            + QLatin1Char('\t') + stateText(current) + QLatin1Char('\t') + where.join(QStringLiteral(", "))
            + QLatin1Char('\n');
    }
    return report;
}

} // namespace Integrations
