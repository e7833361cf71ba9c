// Property-list bytes as they come from a settings file: parsed, and whatever parses written
// back as XML and parsed again. The second reading must give the same value: a file we write
// from something we read must never be one we cannot read back.

#include "FuzzEnvironment.h"

#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>

namespace {

QString describe(const QVariant &value)
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(value.typeName()), value.toString().left(200));
}

// Equal as property-list values: same types all the way down, reals equal as numbers, dates
// within the second (libplist's XML keeps whole seconds).
bool sameValue(const QVariant &a, const QVariant &b, QString *where)
{
    if (a.typeId() != b.typeId()) {
        *where = describe(a) + QStringLiteral(" / ") + describe(b);
        return false;
    }
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) {
            *where = QStringLiteral("array sizes %1 / %2").arg(x.size()).arg(y.size());
            return false;
        }
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i), where))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys()) {
            *where = QStringLiteral("dictionary keys differ");
            return false;
        }
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            if (!sameValue(it.value(), y.value(it.key()), where))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        if (x == y || (std::isnan(x) && std::isnan(y)))
            return true;
        *where = QStringLiteral("real %1 / %2").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17);
        return false;
    }
    case QMetaType::QDateTime: {
        const qint64 apart = a.toDateTime().toMSecsSinceEpoch() - b.toDateTime().toMSecsSinceEpoch();
        if (apart > -1000 && apart < 1000)
            return true;
        *where = describe(a) + QStringLiteral(" / ") + describe(b);
        return false;
    }
    default:
        if (a == b)
            return true;
        *where = describe(a) + QStringLiteral(" / ") + describe(b);
        return false;
    }
}

// The settings store's reading: the scan takes exactly the dictionaries the one-pass reader reads,
// keeps each value's bytes as that reading does, and each value read back from them (and each
// item of a list, from the list's bytes) is the value the reading made.
void checkScan(const QByteArray &bytes)
{
    QHash<QString, QByteArray> read;
    const auto value = bytes.contains('\0') ? std::nullopt : XmlPlist::read(bytes, PropertyList::maximumDepth, &read);
    QHash<QString, QByteArray> scanned;
    const bool taken = !bytes.contains('\0') && XmlPlist::scanDictionary(bytes, PropertyList::maximumDepth, &scanned);
    if (taken != (value && value->typeId() == QMetaType::QVariantMap))
        FuzzEnvironment::fail(taken ? "scanned as a dictionary, not read as one" : "read as a dictionary, not scanned",
                              QString::fromUtf8(bytes.left(400)));
    if (!taken)
        return;
    if (scanned != read)
        FuzzEnvironment::fail("the scan keeps other bytes than the reading", QString::fromUtf8(bytes.left(400)));
    const QVariantMap map = value->toMap();
    QString where;
    for (auto it = scanned.constBegin(); it != scanned.constEnd(); ++it) {
        const auto fragment = XmlPlist::readFragment(*it, 1, PropertyList::maximumDepth);
        if (!fragment || !XmlPlist::scanFragment(*it, 1, PropertyList::maximumDepth))
            FuzzEnvironment::fail("a scanned value does not read from its bytes", QString::fromUtf8(it->left(400)));
        if (!sameValue(*fragment, map.value(it.key()), &where))
            FuzzEnvironment::fail("a value read from its bytes is not the one read whole", where);
        if (fragment->typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList list = fragment->toList();
        const auto items = XmlPlist::arrayItems(*it);
        if (!items || items->size() != list.size())
            FuzzEnvironment::fail("a list's items are not found in its bytes", QString::fromUtf8(it->left(400)));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto item = XmlPlist::readFragment(items->at(i), 2, PropertyList::maximumDepth);
            if (!item || !sameValue(*item, list.at(i), &where))
                FuzzEnvironment::fail("a list's item read from its bytes is not the one read whole", where);
        }
        // Read in runs by several threads (one to three items each here), the same list.
        for (const int threads : {2, 3}) {
            const auto runs = XmlPlist::readListFragment(*it, PropertyList::maximumDepth, threads);
            if (!runs || !sameValue(*runs, *fragment, &where))
                FuzzEnvironment::fail("a list read in runs is not the one read whole", where);
        }
        // The table file written from a mirror's bytes: the document of that value, made in
        // pieces as it is written, and when it is said to hold the value, it does.
        const QByteArray document = XmlPlist::documentOfValue(*it);
        if (!XmlPlist::isDocumentOfValue(document, *it))
            FuzzEnvironment::fail("a value's document is not recognised as such", QString::fromUtf8(document.left(400)));
        XmlPlist::DocumentOfValue pieces(*it);
        QByteArray made;
        char piece[7];
        for (qsizetype n; (n = pieces.read(piece, sizeof piece)) > 0;)
            made.append(piece, n);
        if (made != document)
            FuzzEnvironment::fail("a value's document made in pieces differs", QString::fromUtf8(made.left(400)));
        if (!pieces.holdsTheValue())
            continue;
        const auto back = PropertyList::fromData(document);
        if (!back || !sameValue(*back, *fragment, &where))
            FuzzEnvironment::fail("a value's document does not read back as the value", where);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkScan(bytes);
    const auto value = PropertyList::fromData(bytes);
    // The one-pass reader of our own XML and libplist read every document alike.
    const auto throughLibplist = PropertyList::fromDataThroughLibplist(bytes);
    QString where;
    if (value.has_value() != throughLibplist.has_value())
        FuzzEnvironment::fail(value ? "read here, refused by libplist" : "refused here, read by libplist",
                              QString::fromUtf8(bytes.left(400)));
    if (value && !sameValue(*value, *throughLibplist, &where))
        FuzzEnvironment::fail("read here as another value than libplist's", where);
    if (!value)
        return 0;
    const QByteArray xml = PropertyList::toXml(*value);
    if (xml.isEmpty())
        FuzzEnvironment::fail("a value read from a property list cannot be written", describe(*value));
    // Whatever writes it, the same bytes.
    if (xml != PropertyList::toXmlThroughLibplist(*value))
        FuzzEnvironment::fail("written here unlike libplist", QString::fromUtf8(xml.left(400)));
    const auto again = PropertyList::fromData(xml);
    if (!again)
        FuzzEnvironment::fail("the XML we wrote does not read back", QString::fromUtf8(xml.left(400)));
    if (!sameValue(*value, *again, &where))
        FuzzEnvironment::fail("the XML we wrote reads back as another value", where);
    return 0;
}
