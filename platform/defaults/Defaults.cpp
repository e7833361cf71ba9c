#include "Defaults.h"

#include "plist/PropertyList.h"
#include "plist/XmlPlist.h"

#include <QStringList>

bool variantIsNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool variantAsBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0.0;
    if (variantIsNumber(value))
        return value.toLongLong() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        return ok && number != 0;
    }
    return false;
}

bool Defaults::boolForKey(const QString &key)
{
    return variantAsBool(objectForKey(key));
}

qint64 Defaults::integerForKey(const QString &key)
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return static_cast<qint64>(value.toDouble());
    if (variantIsNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toLongLong();
    return 0;
}

QString Defaults::stringForKey(const QString &key)
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (variantIsNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toString();
    return {};
}

bool Defaults::setXmlOfValue(const QByteArray &xml, const QString &key)
{
    auto value = XmlPlist::readFragment(xml, 1, PropertyList::maximumDepth);
    if (!value)
        return false;
    setObject(*value, key);
    return true;
}

QVariantMap Defaults::objectsForKeys(const QStringList &keys)
{
    const QVariantMap all = dictionaryRepresentation();
    QVariantMap some;
    for (const QString &key : keys) {
        const auto it = all.constFind(key);
        if (it != all.constEnd())
            some.insert(key, *it);
    }
    return some;
}
