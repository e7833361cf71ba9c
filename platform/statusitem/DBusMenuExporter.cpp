#include "DBusMenuExporter.h"

#include "StatusItemPrivate.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>
#include <QTimer>

// One node of GetLayout's answer: (ia{sv}av), the children being variants of the same.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// (ia{sv}): an item's properties, as GetGroupProperties and ItemsPropertiesUpdated carry them.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};

// (ias): the properties an item lost.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};

// (isvu): one event of EventGroup.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &keys)
{
    argument.beginStructure();
    argument << keys.id << keys.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &keys)
{
    argument.beginStructure();
    argument >> keys.id >> keys.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<QList<DBusMenuItem>>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<QList<DBusMenuItemKeys>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        return true;
    }();
    Q_UNUSED(done);
}

// Qt marks a mnemonic with "&" ("&&" a literal one); the protocol with "_" ("__" a literal one).
QString protocolLabel(const QString &text)
{
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            label += QLatin1String("__");
        } else if (c == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else {
                label += QLatin1Char('_');
            }
        } else {
            label += c;
        }
    }
    return label;
}

QVariantMap propertiesOf(const QAction *action)
{
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), protocolLabel(action->text()));
        if (!action->icon().name().isEmpty())
            properties.insert(QStringLiteral("icon-name"), action->icon().name());
        if (action->isCheckable()) {
            const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
            properties.insert(
                QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    // Defaults (enabled, visible) are left out, as the protocol allows. Qt reports a hidden
    // action as disabled as well: hidden says it all.
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    else if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    return properties;
}

QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names) {
        const auto it = properties.constFind(name);
        if (it != properties.cend())
            kept.insert(name, it.value());
    }
    return kept;
}

} // namespace

// com.canonical.dbusmenu, as hosts call it.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenuExporter *exporter)
        : QDBusAbstractAdaptor(exporter)
        , m_exporter(exporter)
    {
    }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return m_exporter->m_menu && m_exporter->m_menu->layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                                              : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuLayoutItem &layout)
    {
        layout = layoutOf(parentId, recursionDepth, propertyNames);
        return m_exporter->m_revision;
    }

    QList<DBusMenuItem> GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        QList<DBusMenuItem> items;
        for (int id : ids) {
            if (id == 0) {
                items.append({ 0, filtered(rootProperties(), propertyNames) });
            } else if (QAction *action = m_exporter->actionForId(id)) {
                items.append({ id, filtered(propertiesOf(action), propertyNames) });
            }
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        QVariantMap properties;
        if (id == 0)
            properties = rootProperties();
        else if (const QAction *action = m_exporter->actionForId(id))
            properties = propertiesOf(action);
        return QDBusVariant(properties.value(name, QString()));
    }

    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        handleEvent(id, eventId);
    }

    QList<int> EventGroup(const QList<DBusMenuEvent> &events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent &event : events) {
            if (!handleEvent(event.id, event.eventId))
                unknown.append(event.id);
        }
        return unknown;
    }

    bool AboutToShow(int id)
    {
        const uint before = m_exporter->m_revision;
        if (QMenu *menu = m_exporter->menuForId(id))
            Q_EMIT menu->aboutToShow();
        return m_exporter->m_updatePending || m_exporter->m_revision != before;
    }

    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        QList<int> needUpdate;
        for (int id : ids) {
            if (!m_exporter->menuForId(id) && !m_exporter->actionForId(id))
                idErrors.append(id);
            else if (AboutToShow(id))
                needUpdate.append(id);
        }
        return needUpdate;
    }

Q_SIGNALS:
    // The aliases' names would be unknown to QtDBus: the types are spelled out.
    void ItemsPropertiesUpdated(const QList<DBusMenuItem> &updatedProps, const QList<DBusMenuItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    static QVariantMap rootProperties()
    {
        return { { QStringLiteral("children-display"), QStringLiteral("submenu") } };
    }

    DBusMenuLayoutItem layoutOf(int id, int depth, const QStringList &names)
    {
        DBusMenuLayoutItem item;
        item.id = id;
        QMenu *menu = m_exporter->menuForId(id);
        if (id == 0)
            item.properties = filtered(rootProperties(), names);
        else if (QAction *action = m_exporter->actionForId(id))
            item.properties = filtered(propertiesOf(action), names);
        if (!menu || depth == 0)
            return item;
        m_exporter->watch(menu);
        const auto actions = menu->actions();
        for (QAction *action : actions)
            item.children.append(layoutOf(m_exporter->idForAction(action), depth < 0 ? -1 : depth - 1, names));
        return item;
    }

    bool handleEvent(int id, const QString &eventId)
    {
        QAction *action = m_exporter->actionForId(id);
        if (id != 0 && !action)
            return false;
        if (eventId == QLatin1String("clicked") && action && action->isEnabled() && !action->menu()) {
            // Queued: the host has its answer before whatever the action opens (a modal dialog).
            QPointer<QAction> guarded(action);
            QTimer::singleShot(0, m_exporter, [guarded] {
                if (guarded)
                    guarded->trigger();
            });
        } else if (eventId == QLatin1String("closed")) {
            if (QMenu *menu = m_exporter->menuForId(id))
                Q_EMIT menu->aboutToHide();
        }
        return true;
    }

    DBusMenuExporter *m_exporter;
};

DBusMenuExporter::DBusMenuExporter(const QDBusConnection &connection, const QString &path, QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_path(path)
    , m_menu(menu)
{
    registerTypes();
    m_adaptor = new DBusMenuAdaptor(this);
    if (menu)
        watch(menu);
    m_served = m_connection.isConnected() && m_connection.registerObject(path, this, QDBusConnection::ExportAdaptors);
    if (!m_served)
        qCWarning(lcStatusItem) << "cannot serve the tray menu at" << path << m_connection.lastError().message();
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (m_served)
        m_connection.unregisterObject(m_path);
}

QMenu *DBusMenuExporter::menuForId(int id) const
{
    if (id == 0)
        return m_menu;
    QAction *action = actionForId(id);
    return action ? action->menu() : nullptr;
}

QAction *DBusMenuExporter::actionForId(int id) const
{
    return m_actions.value(id);
}

int DBusMenuExporter::idForAction(QAction *action)
{
    const auto it = m_ids.constFind(action);
    if (it != m_ids.cend() && m_actions.value(it.value()) == action)
        return it.value();
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

void DBusMenuExporter::watch(QMenu *menu)
{
    // Installing twice would filter twice; the filter list has no lookup.
    if (menu->property("pn_dbusmenu_watched").toBool())
        return;
    menu->setProperty("pn_dbusmenu_watched", true);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, &DBusMenuExporter::scheduleLayoutUpdate);
}

void DBusMenuExporter::scheduleLayoutUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        ++m_revision;
        // Ids of actions that left the menu are not given out again: a host's late click on
        // an old id must not reach a new item.
        for (auto it = m_actions.begin(); it != m_actions.end();) {
            if (it.value())
                ++it;
            else
                it = m_actions.erase(it);
        }
        Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
    });
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
        scheduleLayoutUpdate();
        break;
    case QEvent::ActionRemoved: {
        auto *removed = static_cast<QActionEvent *>(event)->action();
        const auto it = m_ids.find(removed);
        if (it != m_ids.end()) {
            m_actions.remove(it.value());
            m_ids.erase(it);
        }
        scheduleLayoutUpdate();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

#include "DBusMenuExporter.moc"
