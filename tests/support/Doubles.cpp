#include "Doubles.h"

#include <QMetaObject>
#include <QCoreApplication>

ActionLog &ActionLog::instance()
{
    static ActionLog log;
    return log;
}

void ActionLog::append(const QString &entry)
{
    QMutexLocker lock(&m_mutex);
    m_entries.append(entry);
}

QStringList ActionLog::entries()
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

void ActionLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

bool RecordingWorkspace::openFile(const QString &path)
{
    ActionLog::instance().append(QStringLiteral("open:") + path);
    return true;
}

void RecordingWorkspace::revealFile(const QString &path)
{
    ActionLog::instance().append(QStringLiteral("reveal:") + path);
}

bool RecordingWorkspace::openUrl(const QUrl &url)
{
    ActionLog::instance().append(QStringLiteral("url:") + url.toString());
    return true;
}

QStringList RecordingWorkspace::iconNamesForFile(const QString &path)
{
    return {QStringLiteral("text-x-generic")};
}

void RecordingSound::play(const QString &name)
{
    ActionLog::instance().append(QStringLiteral("sound:") + name);
}

QVariant MemoryDefaults::objectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

void MemoryDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void MemoryDefaults::removeObject(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
}

QVariantMap MemoryDefaults::dictionaryRepresentation()
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

void RecordingDistributedCenter::post(const QString &name)
{
    posted.append(name);
    ActionLog::instance().append(QStringLiteral("post:") + name);
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            const QList<Observation> snapshot = m_observations;
            for (const Observation &o : snapshot) {
                if (o.name == name)
                    o.deliver(name);
            }
        },
        Qt::QueuedConnection);
}

void RecordingDistributedCenter::addObserver(QObject *observer, const QMetaMethod &handler, const QString &name)
{
    Observation o;
    o.observer = observer;
    o.handler = handler;
    o.name = name;
    m_observations.append(o);
}

void RecordingDistributedCenter::removeObserver(QObject *observer, const QString &name)
{
    m_observations.removeIf([&](const Observation &o) { return o.observer == observer && o.name == name; });
}

namespace {
FakeAppearance *currentAppearance = nullptr;
FakeLanguages *currentLanguages = nullptr;
RecordingDistributedCenter *currentCenter = nullptr;
} // namespace

namespace TestDoubles {

void install(bool recordDistributed)
{
    Platform::setWorkspace(std::make_unique<RecordingWorkspace>());
    Platform::setSound(std::make_unique<RecordingSound>());
    auto appearance = std::make_unique<FakeAppearance>();
    currentAppearance = appearance.get();
    Platform::setAppearance(std::move(appearance));
    auto languages = std::make_unique<FakeLanguages>(QStringList{QStringLiteral("en-US")});
    currentLanguages = languages.get();
    Platform::setLanguages(std::move(languages));
    if (recordDistributed) {
        auto center = std::make_unique<RecordingDistributedCenter>();
        currentCenter = center.get();
        Platform::setDistributedCenter(std::move(center));
    }
    ActionLog::instance().clear();
}

FakeAppearance &appearance() { return *currentAppearance; }
FakeLanguages &languages() { return *currentLanguages; }
RecordingDistributedCenter *distributedCenter() { return currentCenter; }

} // namespace TestDoubles
