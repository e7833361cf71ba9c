#include "Platform.h"

#include "appearance/Appearance.h"
#include "bundle/Bundle.h"
#include "defaults/PlistFileDefaults.h"
#include "locale/Languages.h"
#include "notifications/DBusDistributedCenter.h"
#include "sound/Sound.h"
#include "workspace/Workspace.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTimer>

#include <malloc.h>

namespace {

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// One slot per service: the installed object, created by `make` on first use.
template <typename T>
struct Slot {
    std::unique_ptr<T> object;

    template <typename Make>
    T &get(Make make)
    {
        QMutexLocker lock(&registryMutex());
        if (!object)
            object = make();
        return *object;
    }
    void set(std::unique_ptr<T> replacement)
    {
        QMutexLocker lock(&registryMutex());
        object = std::move(replacement);
    }
};

Slot<Defaults> standardSlot;
Slot<DistributedNotificationCenter> distributedSlot;
Slot<Workspace> workspaceSlot;
Slot<Sound> soundSlot;
Slot<Appearance> appearanceSlot;
Slot<Languages> languagesSlot;
QHash<QString, std::shared_ptr<Defaults>> suites;

QString domainPath(const QString &domain)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QLatin1Char('/') + domain + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

// The program's own domain, with the desktop's appearance behind "AppleInterfaceStyle".
class StandardDefaults final : public Defaults
{
public:
    explicit StandardDefaults(const QString &path)
        : m_store(path)
    {
    }
    QVariant objectForKey(const QString &key) override
    {
        QVariant stored = m_store.objectForKey(key);
        if (stored.isValid() || key != QLatin1String("AppleInterfaceStyle"))
            return stored;
        return Platform::appearance().prefersDark() ? QVariant(QStringLiteral("Dark")) : QVariant();
    }
    void setObject(const QVariant &value, const QString &key) override { m_store.setObject(value, key); }
    void removeObject(const QString &key) override { m_store.removeObject(key); }
    QVariantMap dictionaryRepresentation() override { return m_store.dictionaryRepresentation(); }
    bool synchronize() override { return m_store.synchronize(); }
    void revertObject(const QString &key) override { m_store.revertObject(key); }
    bool isReadable() override { return m_store.isReadable(); }
    QString errorString() override { return m_store.errorString(); }
    QByteArray xmlOfValue(const QString &key) override { return m_store.xmlOfValue(key); }

private:
    PlistFileDefaults m_store;
};

} // namespace

namespace Platform {

QString userFoldersProblem()
{
    const auto usable = [](const QByteArray &path) { return path.startsWith('/') && path.size() > 1; };
    const bool home = usable(qgetenv("HOME"));
    if ((home || usable(qgetenv("XDG_CONFIG_HOME"))) && (home || usable(qgetenv("XDG_DATA_HOME"))))
        return {};
    return QStringLiteral("HOME is not set (or is \"/\") and XDG_CONFIG_HOME and XDG_DATA_HOME do not name "
                          "folders: there is no place for the settings and templates (set HOME)");
}

QString suiteDefaultsPath(const QString &suiteName)
{
    return domainPath(suiteName);
}

Defaults &suiteDefaults(const QString &suiteName)
{
    QMutexLocker lock(&registryMutex());
    auto it = suites.find(suiteName);
    if (it == suites.end())
        it = suites.insert(suiteName, std::make_shared<PlistFileDefaults>(domainPath(suiteName)));
    return **it;
}

void setSuiteDefaults(const QString &suiteName, std::unique_ptr<Defaults> defaults)
{
    QMutexLocker lock(&registryMutex());
    if (defaults)
        suites.insert(suiteName, std::shared_ptr<Defaults>(std::move(defaults)));
    else
        suites.remove(suiteName);
}

Defaults &standardDefaults()
{
    return standardSlot.get([] {
        QString id = Bundle::identifier();
        if (id.isEmpty())
            id = QStringLiteral("com.tamberlin.papernest");
        return std::make_unique<StandardDefaults>(domainPath(id));
    });
}

LocalNotificationCenter &localCenter()
{
    return LocalNotificationCenter::defaultCenter();
}

DistributedNotificationCenter &distributedCenter()
{
    return distributedSlot.get([] { return std::make_unique<DBusDistributedCenter>(QDBusConnection::sessionBus()); });
}

Workspace &workspace()
{
    return workspaceSlot.get([] { return std::make_unique<LinuxWorkspace>(); });
}

Sound &sound()
{
    return soundSlot.get([] { return std::make_unique<CanberraSound>(); });
}

Appearance &appearance()
{
    return appearanceSlot.get([] { return std::make_unique<LinuxAppearance>(); });
}

Languages &languages()
{
    return languagesSlot.get([] { return std::make_unique<SystemLanguages>(); });
}

void setStandardDefaults(std::unique_ptr<Defaults> defaults) { standardSlot.set(std::move(defaults)); }
void setDistributedCenter(std::unique_ptr<DistributedNotificationCenter> center) { distributedSlot.set(std::move(center)); }
void setWorkspace(std::unique_ptr<Workspace> workspace) { workspaceSlot.set(std::move(workspace)); }
void setSound(std::unique_ptr<Sound> sound) { soundSlot.set(std::move(sound)); }
void setAppearance(std::unique_ptr<Appearance> appearance) { appearanceSlot.set(std::move(appearance)); }
void setLanguages(std::unique_ptr<Languages> languages) { languagesSlot.set(std::move(languages)); }

QString unreadableAsidePath(const QString &path)
{
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    return aside;
}

void releaseStartupMemoryWhenIdle()
{
    // A zero timer fires once every queued event, the first paints included, was handled.
    QTimer::singleShot(0, [] { QTimer::singleShot(0, [] { ::malloc_trim(0); }); });
}

} // namespace Platform
