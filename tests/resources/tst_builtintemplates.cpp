// Checks that every built-in template is a well-formed file of its type, so
// that the application it belongs to opens the new file without complaint.
//
// Office files are checked at the package level (zip integrity, mandatory
// parts, manifest / content types / relationships) and every XML part must
// be well-formed. Text files must be UTF-8 and parse as their format.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QTest>

#include <minizip/unzip.h>

#include <optional>

namespace {

const QString kTemplatesDir = QStringLiteral(PN_TEMPLATES_DIR);

const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kManifestNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString kContentTypesNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString kPackageRelsNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kOfficeDocumentRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
const QString kSvgNs = QStringLiteral("http://www.w3.org/2000/svg");

struct OdfKind
{
    QString mediaType;
    QString bodyElement; // child of <office:body>
};

const QHash<QString, OdfKind> &odfKinds()
{
    static const QHash<QString, OdfKind> kinds{
        {QStringLiteral("odt"), {QStringLiteral("application/vnd.oasis.opendocument.text"), QStringLiteral("text")}},
        {QStringLiteral("ods"),
         {QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), QStringLiteral("spreadsheet")}},
        {QStringLiteral("odp"),
         {QStringLiteral("application/vnd.oasis.opendocument.presentation"), QStringLiteral("presentation")}},
    };
    return kinds;
}

struct OoxmlKind
{
    QString mainContentType; // content type of the officeDocument target
    QStringList requiredContentTypes; // parts the application refuses to open without
};

const QHash<QString, OoxmlKind> &ooxmlKinds()
{
    static const QString ct = QStringLiteral("application/vnd.openxmlformats-officedocument.");
    static const QHash<QString, OoxmlKind> kinds{
        {QStringLiteral("docx"), {ct + QStringLiteral("wordprocessingml.document.main+xml"), {}}},
        {QStringLiteral("xlsx"),
         {ct + QStringLiteral("spreadsheetml.sheet.main+xml"),
          {ct + QStringLiteral("spreadsheetml.worksheet+xml"), ct + QStringLiteral("spreadsheetml.styles+xml")}}},
        {QStringLiteral("pptx"),
         {ct + QStringLiteral("presentationml.presentation.main+xml"),
          {ct + QStringLiteral("presentationml.slide+xml"), ct + QStringLiteral("presentationml.slideLayout+xml"),
           ct + QStringLiteral("presentationml.slideMaster+xml"), ct + QStringLiteral("theme+xml")}}},
    };
    return kinds;
}

struct ZipEntry
{
    QString name;
    quint32 method = 0;
    quint64 extraFieldSize = 0;
    QByteArray data;
};

// Reads every entry to its end, which is what makes minizip verify the CRC.
// Returns an error message, or nothing on success.
std::optional<QString> readZip(const QString &path, QList<ZipEntry> &entries)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    unzFile zip = unzOpen64(encodedPath.constData());
    if (!zip)
        return QStringLiteral("not a zip archive");
    struct Closer
    {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};

    for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
        if (rc != UNZ_OK)
            return QStringLiteral("cannot walk the central directory (%1)").arg(rc);
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return QStringLiteral("cannot read an entry header");
        ZipEntry entry;
        entry.name = QString::fromUtf8(name);
        entry.method = static_cast<quint32>(info.compression_method);
        entry.extraFieldSize = info.size_file_extra;

        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return QStringLiteral("%1: cannot open entry").arg(entry.name);
        char buffer[8192];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            entry.data.append(buffer, n);
        const int closeRc = unzCloseCurrentFile(zip);
        if (n < 0)
            return QStringLiteral("%1: read error %2").arg(entry.name).arg(n);
        if (closeRc == UNZ_CRCERROR)
            return QStringLiteral("%1: CRC mismatch").arg(entry.name);
        if (closeRc != UNZ_OK)
            return QStringLiteral("%1: close error %2").arg(entry.name).arg(closeRc);
        if (static_cast<quint64>(entry.data.size()) != info.uncompressed_size)
            return QStringLiteral("%1: size differs from its header").arg(entry.name);
        entries.append(entry);
    }
    return std::nullopt;
}

const ZipEntry *findEntry(const QList<ZipEntry> &entries, const QString &name)
{
    for (const ZipEntry &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QSet<QString> entryNames(const QList<ZipEntry> &entries)
{
    QSet<QString> names;
    for (const ZipEntry &entry : entries)
        names.insert(entry.name);
    return names;
}

std::optional<QString> xmlError(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return std::nullopt;
}

// Positions the reader on the root element; false if there is none.
bool readRoot(QXmlStreamReader &xml)
{
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

quint32 le16(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]) | static_cast<quint32>(static_cast<quint8>(bytes[at + 1])) << 8;
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// "a/b/../c" relative to the part "x/y.xml" -> "x/a/c"; absolute targets are
// relative to the package root.
QString resolveTarget(const QString &sourcePart, const QString &target)
{
    QString joined;
    if (target.startsWith(QLatin1Char('/'))) {
        joined = target;
    } else {
        const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        const QString base = slash < 0 ? QString() : sourcePart.left(slash + 1);
        joined = QLatin1Char('/') + base + target;
    }
    return QDir::cleanPath(joined).mid(1);
}

// Field counts per record, with RFC 4180 quoting (quoted fields may hold
// commas, doubled quotes and line breaks).
std::optional<QList<int>> csvFieldCounts(const QString &text)
{
    QList<int> counts;
    int fields = 1;
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (!fieldStart)
                return std::nullopt; // quote in the middle of an unquoted field
            quoted = true;
            fieldStart = false;
        } else if (c == QLatin1Char(',')) {
            ++fields;
            fieldStart = true;
        } else if (c == QLatin1Char('\n')) {
            counts.append(fields);
            fields = 1;
            fieldStart = true;
        } else {
            fieldStart = false;
        }
    }
    if (quoted)
        return std::nullopt;
    if (!fieldStart || fields > 1)
        counts.append(fields); // last record without a trailing newline
    return counts;
}

struct ProcessResult
{
    bool ran = false;
    int exitCode = -1;
    QString output;
};

ProcessResult run(const QString &program, const QStringList &arguments, const QString &workingDir = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.output = process.errorString();
        return result;
    }
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

} // namespace

class BuiltInTemplatesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderContents();
    void templateIsValid_data();
    void templateIsValid();
    void officeFilesMatchGenerator();

private:
    static QStringList templateNames();

    static void checkZipPackage(const QList<ZipEntry> &entries);
    static void checkOdf(const QString &path, const QList<ZipEntry> &entries, const OdfKind &kind);
    static void checkOoxml(const QList<ZipEntry> &entries, const OoxmlKind &kind);
    static void checkText(const QString &path, const QString &suffix);
};

QStringList BuiltInTemplatesTest::templateNames()
{
    // Hidden files included: a stray one would be offered as a template too.
    return QDir(kTemplatesDir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void BuiltInTemplatesTest::folderContents()
{
    const QStringList names = templateNames();
    QVERIFY2(names.size() >= 12, qPrintable(QStringLiteral("only %1 templates in %2").arg(names.size()).arg(kTemplatesDir)));

    // The part after the single dot is taken as the extension of the new
    // file; ".plist" names are reserved for per-template settings.
    QStringList bad;
    for (const QString &name : names) {
        const QStringList pieces = name.split(QLatin1Char('.'));
        const bool ok = pieces.size() == 2 && !pieces[0].isEmpty() && !pieces[1].isEmpty()
            && !name.contains(QLatin1String(".plist"), Qt::CaseInsensitive);
        if (!ok)
            bad.append(name);
    }
    QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("badly named templates: ") + bad.join(QStringLiteral(", "))));
}

void BuiltInTemplatesTest::templateIsValid_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &name : templateNames())
        QTest::newRow(qPrintable(name)) << QDir(kTemplatesDir).filePath(name);
}

void BuiltInTemplatesTest::templateIsValid()
{
    QFETCH(QString, path);
    const QString suffix = QFileInfo(path).suffix().toLower();

    const bool isOdf = odfKinds().contains(suffix);
    const bool isOoxml = ooxmlKinds().contains(suffix);
    if (!isOdf && !isOoxml) {
        checkText(path, suffix);
        return;
    }

    QList<ZipEntry> entries;
    const std::optional<QString> zipError = readZip(path, entries);
    QVERIFY2(!zipError, qPrintable(zipError.value_or(QString())));
    checkZipPackage(entries);
    if (QTest::currentTestFailed())
        return;
    if (isOdf)
        checkOdf(path, entries, odfKinds().value(suffix));
    else
        checkOoxml(entries, ooxmlKinds().value(suffix));
}

void BuiltInTemplatesTest::checkZipPackage(const QList<ZipEntry> &entries)
{
    QVERIFY2(!entries.isEmpty(), "empty archive");
    QCOMPARE(entryNames(entries).size(), entries.size()); // no duplicate names
    for (const ZipEntry &entry : entries) {
        QVERIFY2(entry.method == 0 || entry.method == Z_DEFLATED,
                 qPrintable(QStringLiteral("%1: compression method %2").arg(entry.name).arg(entry.method)));
        if (entry.name.endsWith(QLatin1String(".xml")) || entry.name.endsWith(QLatin1String(".rels"))) {
            const std::optional<QString> error = xmlError(entry.data);
            QVERIFY2(!error, qPrintable(entry.name + QStringLiteral(": ") + error.value_or(QString())));
        }
    }
}

void BuiltInTemplatesTest::checkOdf(const QString &path, const QList<ZipEntry> &entries, const OdfKind &kind)
{
    // The media type must be readable at a fixed offset: first entry,
    // stored, no extra field, in the local header as well as the directory.
    const ZipEntry &first = entries.first();
    QCOMPARE(first.name, QStringLiteral("mimetype"));
    QVERIFY2(first.method == 0, "mimetype entry is compressed");
    QCOMPARE(first.extraFieldSize, quint64(0));
    QCOMPARE(first.data, kind.mediaType.toLatin1());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(38 + kind.mediaType.size());
    QVERIFY(head.size() == 38 + kind.mediaType.size());
    QVERIFY2(head.startsWith("PK\x03\x04"), "no local file header at offset 0");
    QCOMPARE(le16(head, 8), quint32(0)); // method
    QCOMPARE(le32(head, 18), quint32(kind.mediaType.size())); // compressed size
    QCOMPARE(le16(head, 26), quint32(8)); // name length
    QCOMPARE(le16(head, 28), quint32(0)); // extra field length
    QCOMPARE(head.mid(30, 8), QByteArray("mimetype"));
    QCOMPARE(head.mid(38), kind.mediaType.toLatin1());

    // Manifest: lists every other entry, and nothing that is missing.
    const ZipEntry *manifest = findEntry(entries, QStringLiteral("META-INF/manifest.xml"));
    QVERIFY2(manifest, "no META-INF/manifest.xml");
    QHash<QString, QString> listed; // full-path -> media-type
    QString manifestVersion;
    QString rootVersion;
    {
        QXmlStreamReader xml(manifest->data);
        QVERIFY(readRoot(xml));
        QCOMPARE(xml.namespaceUri().toString(), kManifestNs);
        QCOMPARE(xml.name().toString(), QStringLiteral("manifest"));
        manifestVersion = xml.attributes().value(kManifestNs, QStringLiteral("version")).toString();
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == kManifestNs
                && xml.name() == QLatin1String("file-entry")) {
                const QString fullPath = xml.attributes().value(kManifestNs, QStringLiteral("full-path")).toString();
                listed.insert(fullPath, xml.attributes().value(kManifestNs, QStringLiteral("media-type")).toString());
                if (fullPath == QLatin1String("/"))
                    rootVersion = xml.attributes().value(kManifestNs, QStringLiteral("version")).toString();
            }
        }
    }
    QCOMPARE(listed.value(QStringLiteral("/")), kind.mediaType);
    QVERIFY2(manifestVersion == QLatin1String("1.2") || manifestVersion == QLatin1String("1.3"),
             qPrintable(QStringLiteral("manifest version '%1'").arg(manifestVersion)));
    QCOMPARE(rootVersion, manifestVersion);

    const QSet<QString> names = entryNames(entries);
    for (const ZipEntry &entry : entries) {
        if (entry.name == QLatin1String("mimetype") || entry.name.startsWith(QLatin1String("META-INF/"))
            || entry.name.endsWith(QLatin1Char('/')))
            continue;
        QVERIFY2(listed.contains(entry.name), qPrintable(entry.name + QStringLiteral(" is not in the manifest")));
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        if (it.key() == QLatin1String("/") || it.key().endsWith(QLatin1Char('/')))
            continue;
        QVERIFY2(names.contains(it.key()), qPrintable(QStringLiteral("manifest lists missing ") + it.key()));
    }

    // Each XML stream carries the same office:version as the package.
    for (const QString &part : {QStringLiteral("content.xml"), QStringLiteral("styles.xml"), QStringLiteral("meta.xml")}) {
        const ZipEntry *entry = findEntry(entries, part);
        if (!entry) {
            QVERIFY2(part != QLatin1String("content.xml"), "no content.xml");
            continue;
        }
        QXmlStreamReader xml(entry->data);
        QVERIFY(readRoot(xml));
        QCOMPARE(xml.namespaceUri().toString(), kOfficeNs);
        QCOMPARE(xml.attributes().value(kOfficeNs, QStringLiteral("version")).toString(), manifestVersion);
    }

    // The body must be of the kind the extension promises.
    QXmlStreamReader content(findEntry(entries, QStringLiteral("content.xml"))->data);
    QVERIFY(readRoot(content));
    QCOMPARE(content.name().toString(), QStringLiteral("document-content"));
    QString bodyKind;
    bool inBody = false;
    while (!content.atEnd() && bodyKind.isEmpty()) {
        if (content.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (inBody && content.namespaceUri() == kOfficeNs)
            bodyKind = content.name().toString();
        else if (content.namespaceUri() == kOfficeNs && content.name() == QLatin1String("body"))
            inBody = true;
    }
    QCOMPARE(bodyKind, kind.bodyElement);
}

void BuiltInTemplatesTest::checkOoxml(const QList<ZipEntry> &entries, const OoxmlKind &kind)
{
    const QSet<QString> names = entryNames(entries);

    // [Content_Types].xml: part names and extensions compare case-insensitively.
    const ZipEntry *types = findEntry(entries, QStringLiteral("[Content_Types].xml"));
    QVERIFY2(types, "no [Content_Types].xml");
    QHash<QString, QString> defaults; // extension -> type
    QHash<QString, QString> overrides; // "/part" -> type
    {
        QXmlStreamReader xml(types->data);
        QVERIFY(readRoot(xml));
        QCOMPARE(xml.namespaceUri().toString(), kContentTypesNs);
        QCOMPARE(xml.name().toString(), QStringLiteral("Types"));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString type = xml.attributes().value(QStringLiteral("ContentType")).toString();
            if (xml.name() == QLatin1String("Default"))
                defaults.insert(xml.attributes().value(QStringLiteral("Extension")).toString().toLower(), type);
            else if (xml.name() == QLatin1String("Override"))
                overrides.insert(xml.attributes().value(QStringLiteral("PartName")).toString().toLower(), type);
        }
    }
    QHash<QString, QString> lowerToName;
    for (const QString &name : names)
        lowerToName.insert(name.toLower(), name);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        QVERIFY2(lowerToName.contains(it.key().mid(1)), qPrintable(QStringLiteral("override for missing part ") + it.key()));

    QHash<QString, QString> contentType; // part -> type
    for (const ZipEntry &entry : entries) {
        if (entry.name == QLatin1String("[Content_Types].xml") || entry.name.endsWith(QLatin1Char('/')))
            continue;
        QString type = overrides.value(QLatin1Char('/') + entry.name.toLower());
        if (type.isEmpty())
            type = defaults.value(QFileInfo(entry.name).suffix().toLower());
        QVERIFY2(!type.isEmpty(), qPrintable(entry.name + QStringLiteral(" has no content type")));
        contentType.insert(entry.name, type);
    }
    const QList<QString> presentTypes = contentType.values();
    for (const QString &required : kind.requiredContentTypes)
        QVERIFY2(presentTypes.contains(required), qPrintable(QStringLiteral("no part of type ") + required));

    // Relationships: every internal target exists.
    QString mainPart;
    for (const ZipEntry &entry : entries) {
        if (!entry.name.endsWith(QLatin1String(".rels")))
            continue;
        // "dir/_rels/name.rels" describes "dir/name"; "_rels/.rels" the package.
        const qsizetype relsDir = entry.name.lastIndexOf(QLatin1String("_rels/"));
        QVERIFY2(relsDir == 0 || (relsDir > 0 && entry.name[relsDir - 1] == QLatin1Char('/')),
                 qPrintable(entry.name + QStringLiteral(" is not in a _rels folder")));
        const QString sourcePart = entry.name.left(relsDir) + entry.name.mid(relsDir + 6).chopped(5);
        const bool packageRels = entry.name == QLatin1String("_rels/.rels");
        if (!packageRels)
            QVERIFY2(names.contains(sourcePart), qPrintable(entry.name + QStringLiteral(" belongs to no part")));

        QXmlStreamReader xml(entry.data);
        QVERIFY(readRoot(xml));
        QCOMPARE(xml.namespaceUri().toString(), kPackageRelsNs);
        QSet<QString> ids;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString id = attributes.value(QStringLiteral("Id")).toString();
            const QString where = entry.name + QLatin1Char(' ') + id;
            QVERIFY2(!id.isEmpty() && !ids.contains(id), qPrintable(where + QStringLiteral(": missing or repeated Id")));
            ids.insert(id);
            if (attributes.value(QStringLiteral("TargetMode")) == QLatin1String("External"))
                continue;
            const QString target = resolveTarget(packageRels ? QString() : sourcePart,
                                                 attributes.value(QStringLiteral("Target")).toString());
            QVERIFY2(names.contains(target), qPrintable(where + QStringLiteral(": missing target ") + target));
            if (packageRels && attributes.value(QStringLiteral("Type")) == kOfficeDocumentRel)
                mainPart = target;
        }
    }
    QVERIFY2(!mainPart.isEmpty(), "no officeDocument relationship in _rels/.rels");
    QCOMPARE(contentType.value(mainPart), kind.mainContentType);
}

void BuiltInTemplatesTest::checkText(const QString &path, const QString &suffix)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    file.close();

    QVERIFY2(!data.isEmpty(), "empty file");
    QVERIFY2(!data.startsWith("\xEF\xBB\xBF"), "starts with a byte-order mark");
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(data);
    QVERIFY2(!decoder.hasError(), "not valid UTF-8");
    QVERIFY2(data.endsWith('\n'), "no newline at the end");
    QVERIFY2(!data.contains('\r'), "CR line endings");

    // A script's shebang only helps if the file keeps its executable bit.
    const bool shebang = data.startsWith("#!");
    const bool executable = QFileInfo(path).permission(QFileDevice::ExeOwner);
    QVERIFY2(shebang == executable, shebang ? "has #! but is not executable" : "executable without #!");

    if (suffix == QLatin1String("json")) {
        QJsonParseError error{};
        QJsonDocument::fromJson(data, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    } else if (suffix == QLatin1String("svg")) {
        const std::optional<QString> error = xmlError(data);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QXmlStreamReader xml(data);
        QVERIFY(readRoot(xml));
        QCOMPARE(xml.name().toString(), QStringLiteral("svg"));
        QCOMPARE(xml.namespaceUri().toString(), kSvgNs);
    } else if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
        QVERIFY2(text.startsWith(QLatin1String("<!DOCTYPE html>"), Qt::CaseInsensitive), "does not start with <!DOCTYPE html>");
        const qsizetype open = text.indexOf(QRegularExpression(QStringLiteral("<html[\\s>]")));
        const qsizetype close = text.lastIndexOf(QLatin1String("</html>"));
        QVERIFY2(open > 0 && close > open, "no <html> ... </html>");
        QVERIFY2(text.trimmed().endsWith(QLatin1String("</html>")), "content after </html>");
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("<meta\\s+charset=\"?utf-8\"?\\s*/?>"),
                                                  QRegularExpression::CaseInsensitiveOption)),
                 "no <meta charset=\"utf-8\">");
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("<title>[^<]*</title>"))), "no <title>");
    } else if (suffix == QLatin1String("rtf")) {
        QVERIFY2(data.startsWith("{\\rtf1"), "does not start with {\\rtf1");
        for (const char c : data)
            QVERIFY2(static_cast<unsigned char>(c) < 0x80, "RTF must be 7-bit; escape other characters");
        int depth = 0;
        qsizetype end = -1;
        for (qsizetype i = 0; i < data.size() && end < 0; ++i) {
            if (data[i] == '\\')
                ++i; // \{ \} \\ are literal characters
            else if (data[i] == '{')
                ++depth;
            else if (data[i] == '}' && --depth == 0)
                end = i;
        }
        QVERIFY2(end > 0, "unbalanced braces");
        QVERIFY2(data.mid(end + 1).trimmed().isEmpty(), "content after the closing brace");
    } else if (suffix == QLatin1String("csv")) {
        const std::optional<QList<int>> counts = csvFieldCounts(text);
        QVERIFY2(counts, "unterminated or misplaced quote");
        QVERIFY2(!counts->isEmpty(), "no records");
        for (qsizetype i = 1; i < counts->size(); ++i)
            QVERIFY2(counts->at(i) == counts->first(),
                     qPrintable(QStringLiteral("record %1 has %2 fields, the first has %3")
                                    .arg(i + 1).arg(counts->at(i)).arg(counts->first())));
    } else if (suffix == QLatin1String("sh")) {
        QVERIFY2(shebang, "no #! line");
        const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
        if (!sh.isEmpty()) {
            const ProcessResult result = run(sh, {QStringLiteral("-n"), path});
            QVERIFY2(result.ran && result.exitCode == 0, qPrintable(result.output));
        }
    } else if (suffix == QLatin1String("py")) {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!python.isEmpty()) {
            // Compile a copy so no __pycache__ lands in the source tree.
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString copy = dir.filePath(QStringLiteral("template.py"));
            QVERIFY(QFile::copy(path, copy));
            const ProcessResult result = run(python, {QStringLiteral("-m"), QStringLiteral("py_compile"), copy}, dir.path());
            QVERIFY2(result.ran && result.exitCode == 0, qPrintable(result.output));
        }
    }
}

void BuiltInTemplatesTest::officeFilesMatchGenerator()
{
    // The office files are generated; catch hand edits and a generator
    // change that was not followed by a re-run. Compared entry by entry
    // rather than byte for byte, since deflate output may differ between
    // zlib builds.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 not found");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ProcessResult result = run(python, {QStringLiteral(PN_OFFICE_GENERATOR), dir.path()});
    QVERIFY2(result.ran && result.exitCode == 0, qPrintable(result.output));

    const QStringList generated = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QVERIFY2(!generated.isEmpty(), "the generator wrote nothing");
    for (const QString &name : generated) {
        const QString committedPath = QDir(kTemplatesDir).filePath(name);
        QVERIFY2(QFileInfo::exists(committedPath), qPrintable(name + QStringLiteral(" is generated but not in the templates folder")));
        QList<ZipEntry> fresh;
        QList<ZipEntry> committed;
        const std::optional<QString> freshError = readZip(dir.filePath(name), fresh);
        QVERIFY2(!freshError, qPrintable(QStringLiteral("generated ") + name + QStringLiteral(": ") + freshError.value_or(QString())));
        const std::optional<QString> committedError = readZip(committedPath, committed);
        QVERIFY2(!committedError, qPrintable(name + QStringLiteral(": ") + committedError.value_or(QString())));
        QStringList freshNames;
        QStringList committedNames;
        for (const ZipEntry &entry : fresh)
            freshNames.append(entry.name);
        for (const ZipEntry &entry : committed)
            committedNames.append(entry.name);
        QCOMPARE(committedNames, freshNames);
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            QVERIFY2(committed[i].data == fresh[i].data && committed[i].method == fresh[i].method,
                     qPrintable(name + QLatin1Char('/') + fresh[i].name
                                + QStringLiteral(" differs from the generator's output; re-run scripts/make-office-templates.py")));
        }
    }
}

QTEST_GUILESS_MAIN(BuiltInTemplatesTest)

#include "tst_builtintemplates.moc"
