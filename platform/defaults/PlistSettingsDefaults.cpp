#include "PlistSettingsDefaults.h"

#include "plist/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

namespace {

// QSettings treats "/" in a key as a group separator and hands the format flattened
// "group/key" names; the file keeps them as plain dictionary keys.
bool readPlist(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray data = device.read(PropertyList::maximumFileSize + 1);
    if (data.isEmpty())
        return true; // An empty file is an empty domain.
    const auto root = PropertyList::fromData(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap dict = root->toMap();
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool writePlist(QIODevice &device, const QSettings::SettingsMap &map)
{
    QVariantMap dict;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        dict.insert(it.key(), it.value());
    const QByteArray xml = PropertyList::toXml(QVariant(dict));
    if (xml.isEmpty())
        return false;
    return device.write(xml) == xml.size();
}

} // namespace

QSettings::Format PlistSettingsDefaults::plistFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPlist, writePlist, Qt::CaseSensitive);
    return format;
}

PlistSettingsDefaults::PlistSettingsDefaults(const QString &filePath)
    : m_path(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, plistFormat());
    m_settings->setFallbacksEnabled(false);
}

QVariant PlistSettingsDefaults::objectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    return m_settings->value(key);
}

void PlistSettingsDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (!value.isValid())
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void PlistSettingsDefaults::removeObject(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
}

QVariantMap PlistSettingsDefaults::dictionaryRepresentation()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    QVariantMap map;
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys)
        map.insert(key, m_settings->value(key));
    return map;
}

bool PlistSettingsDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
