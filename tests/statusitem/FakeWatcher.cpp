// Plays the desktop's tray (org.kde.StatusNotifierWatcher and its host) on the session bus for
// the status item tests. It runs as a child process: the item answers its calls from the test's
// own main thread, which a call made from that same thread would wait on for ever.
//
//   pn-fakewatcher [--no-host] [--refuse COUNT]
//
// --no-host: IsStatusNotifierHostRegistered is false until "host on". --refuse: the first COUNT
// RegisterStatusNotifierItem calls fail (the commands still reach the item).
//
// Prints "ready" once it owns the name, then one line per event:
//   registered SERVICE OWNER SENDER   a registration; OWNER is SERVICE's owner on the bus
//   refused SERVICE                   a registration turned down (--refuse)
//   signal NAME                       an org.kde.StatusNotifierItem signal
//   asked PROPERTY                    a Get of one of the watcher's properties (answered first)
// Commands on standard input, each answered by one line starting with "reply":
//   call METHOD X Y        METHOD(int X, int Y) on the last registered item: "reply ok" or
//                          "reply error NAME"
//   scroll DELTA ORIENTATION
//   get PROPERTY           "reply SIGNATURE VALUE"; strings quoted, pixel maps as
//                          WIDTHxHEIGHT:BYTES:OPAQUE:FIRST (OPAQUE: pixels whose first byte is
//                          0xff; FIRST: the first such pixel's four bytes in hex, or -)
//   getall                 "reply NAME:SIGNATURE ..." sorted by name
//   host on|off            changes IsStatusNotifierHostRegistered and announces it
//   menu layout            GetLayout of the whole menu at the item's Menu path:
//                          "reply REVISION ITEM | ITEM ..."; ITEM is ID:LABEL, ID:--- for a
//                          separator, with " [disabled]", " [hidden]", " [checked]" or
//                          " [unchecked]" after it, and a submenu's items in { } after its label
//   menu click ID          Event(ID, "clicked"): "reply ok" or "reply error NAME"
//   menu group ID          EventGroup([(ID, "clicked")]), as libdbusmenu sends clicks:
//                          "reply ok IDS" with the ids the item did not know (comma-separated)
//   menu show ID           AboutToShow(ID): "reply true" or "reply false"
//   menu members           the interface's methods and signals, sorted: "reply NAME ..."
// Menu signals are printed as "signal LayoutUpdated REVISION".
// Exits when standard input closes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Serves the watcher object on the session bus and, from the same event loop, turns lines read on
// standard input into calls on the item. A registration stores the item's bus name and path in the
// Watcher, and later commands use that pair as their destination. command() splits the work:
// callItem() makes plain calls, menuCommand() first asks the item for its Menu path, and
// describe() and describeLayoutItem() turn D-Bus values into text. These calls block the process,
// so signals that arrive meanwhile are printed after the reply. main() connects the object and the
// signal slots before it takes the bus name, since clients may call as soon as that name appears.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// Flushes after the line because standard output is a pipe under a test and would otherwise be
// buffered in blocks, leaving the reader waiting for a line already written.
void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Adds the quotes without escaping what is inside; an empty text becomes a visible pair of quotes.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Reads from the argument's current position, which must be at an a(iiay), and leaves it just past
// that array so the caller can read on. An empty array gives an empty text; several images are
// joined with commas.
QString describePixmaps(const QDBusArgument &argument)
{
    QStringList parts;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        int opaque = 0;
        QString first = QStringLiteral("-");
        // Steps over whole four-byte pixels; i + 3 keeps an incomplete pixel at the end out. For
        // 16x16 there are 1024 bytes and the last i is 1020.
        for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
            // The first byte is the alpha in this byte order, so a partly transparent edge pixel
            // (0xfe or less) is not counted.
            if (quint8(bytes.at(i)) != 0xff)
                continue;
            // The test sees the count before it grows, so the colour is taken from the first
            // opaque pixel while later ones just add to the count.
            if (opaque++ == 0)
                first = QString::fromLatin1(bytes.mid(i, 4).toHex());
        }
        parts << QStringLiteral("%1x%2:%3:%4:%5").arg(width).arg(height).arg(bytes.size()).arg(opaque).arg(first);
    }
    argument.endArray();
    return parts.join(QLatin1Char(','));
}

// Sets the signature on every path, even where the value is printed as "?", because getall uses
// the signature and drops the text.
QString describe(const QVariant &value, QString *signature)
{
    // QtDBus hands structures and arrays of structures over undecoded as a QDBusArgument; simple
    // types arrive as ordinary QVariant values and go on to the switch below.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        *signature = argument.currentSignature();
        if (*signature == QLatin1String("a(iiay)"))
            return describePixmaps(argument);
        // The tooltip's fields can be read in wire order only: icon name, images, title, text.
        // With no icon and no images it prints as "" [] "Title" "Text".
        if (*signature == QLatin1String("(sa(iiay)ss)")) {
            QString iconName;
            QString title;
            QString text;
            argument.beginStructure();
            argument >> iconName;
            const QString pixmaps = describePixmaps(argument);
            argument >> title >> text;
            argument.endStructure();
            return QStringList{quoted(iconName), QLatin1Char('[') + pixmaps + QLatin1Char(']'), quoted(title),
                               quoted(text)}
                .join(QLatin1Char(' '));
        }
        return QStringLiteral("?");
    }
    *signature = QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
    // Texts get quotes and booleans a word; numbers reach the toString() at the end, so an int 0
    // prints as 0.
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        break;
    }
    // An object path has its own metatype and is not a QString, so it is unpacked by type before
    // the general conversion.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// One event of EventGroup's a(isvu).
struct GroupEvent {
    // The fields stand in wire order, and menuCommand() fills them by position, so reordering them
    // would change what is sent.
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

} // namespace

// The macro specialises a Qt template and has to stand in the global namespace, which is why the
// unnamed one closes before it and opens again after the operators.
Q_DECLARE_METATYPE(GroupEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const GroupEvent &event)
{
    // The begin and end calls make the four values one (isvu) structure; without them they would
    // be marshalled as separate values.
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

// Mirrors the writing operator field by field. The fake only sends events, but
// qDBusRegisterMetaType() needs both directions to compile.
const QDBusArgument &operator>>(const QDBusArgument &argument, GroupEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

// One (ia{sv}av) node of a menu layout as the menu command prints it.
QString describeLayoutItem(const QDBusArgument &argument)
{
    // The stream is read once, front to back: id, properties, then children. The text is put
    // together after that, when it is known whether there are children to show in braces.
    int id = 0;
    QVariantMap properties;
    QStringList children;
    argument.beginStructure();
    argument >> id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        // Children are an av: each is a variant around another undecoded node, so it is unwrapped
        // and passed to this same function. Item 6 with child 7 becomes "6:More { 7:Inner }".
        QDBusVariant child;
        argument >> child;
        children << describeLayoutItem(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    QString text = QString::number(id) + QLatin1Char(':');
    text += properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
        ? QStringLiteral("---")
        : properties.value(QStringLiteral("label")).toString();
    // The menu protocol lets a sender leave out properties that have their default value, so a
    // missing "enabled" or "visible" counts as true.
    if (!properties.value(QStringLiteral("enabled"), true).toBool())
        text += QStringLiteral(" [disabled]");
    if (!properties.value(QStringLiteral("visible"), true).toBool())
        text += QStringLiteral(" [hidden]");
    // An item is shown with a tick state only if it has a toggle type; any state other than 1, a
    // missing one included, prints as unchecked.
    if (properties.contains(QStringLiteral("toggle-type")))
        text += properties.value(QStringLiteral("toggle-state")).toInt() == 1 ? QStringLiteral(" [checked]")
                                                                             : QStringLiteral(" [unchecked]");
    if (!children.isEmpty() && id != 0)
        text += QStringLiteral(" { ") + children.join(QStringLiteral(" | ")) + QStringLiteral(" }");
    // Id 0 is the invisible root: its own text is dropped and its children are returned without
    // braces as the top level.
    return id == 0 ? children.join(QStringLiteral(" | ")) : text;
}

// Answers the calls to the watcher's path by hand through handleMessage(). It remembers one item,
// the last to register, and the command functions read that public state directly.
class Watcher final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // Served as IsStatusNotifierHostRegistered. Changing it tells nobody; the "host" command sends
    // the matching signal itself.
    bool hostPresent = true;
    // Refusals still to come; counts down to 0, from where registrations are accepted.
    int refuse = 0;
    // Empty until the first registration, which the commands report as "no-item". It is kept when
    // the item leaves the bus, so later calls go to a name without an owner and come back as
    // errors.
    QString itemService;
    QString itemPath;

    // Written by hand, as a virtual object has no meta-object to generate it from. Keep it in step
    // with handleMessage() and properties().
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\">"
                              "<arg type=\"s\" name=\"service\" direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\">"
                              "<arg type=\"s\" name=\"service\" direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
                              "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
                              "<signal name=\"StatusNotifierHostRegistered\"/>"
                              "<signal name=\"StatusNotifierHostUnregistered\"/>"
                              "</interface>");
    }

    // True means the message has been answered here; false leaves it to QtDBus, which sends the
    // caller an error for an unknown method.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == propertiesInterface)
            return answerProperty(message, connection);
        if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("RegisterStatusNotifierItem"))
            return false;
        // Checked before the first argument is read, since a call without arguments has no element
        // 0.
        if (message.signature() != QLatin1String("s")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("takes (s)")));
            return true;
        }
        const QString service = message.arguments().at(0).toString();
        const bool isPath = service.startsWith(QLatin1Char('/'));
        // An item may register by bus name or by object path. "/Foo" from connection :1.42 is
        // stored as :1.42 and /Foo; the name "org.kde.X" is stored as org.kde.X and
        // /StatusNotifierItem. This comes before the refusal check so that a refused item can be
        // called too.
        itemService = isPath ? message.service() : service;
        itemPath = isPath ? service : QStringLiteral("/StatusNotifierItem");
        if (refuse > 0) {
            // With a count of 2 the first two registrations fail and the third goes through.
            --refuse;
            connection.send(message.createErrorReply(QStringLiteral("org.kde.StatusNotifierWatcher.Error.Refused"),
                                                     QStringLiteral("refused")));
            print(QStringLiteral("refused ") + service);
            return true;
        }
        // The answer goes out before the blocking owner lookup, so the item does not wait for
        // that. It also means the reply has been sent by the time a test reads the "registered"
        // line.
        connection.send(message.createReply());
        const QString owner = connection.interface()->serviceOwner(itemService).value();
        // One arg() call with three texts fills them in a single pass, so a percent sign in the
        // service name is not taken for a placeholder.
        print(QStringLiteral("registered %1 %2 %3").arg(service, owner, message.service()));
        QDBusMessage signal = QDBusMessage::createSignal(watcherPath, watcherService,
                                                         QStringLiteral("StatusNotifierItemRegistered"));
        signal << itemService + itemPath;
        connection.send(signal);
        return true;
    }

    // Built anew for each request, so a reader gets the current host state. Before any
    // registration the item list is empty rather than a list with one empty name.
    QVariantMap properties() const
    {
        return {{QStringLiteral("IsStatusNotifierHostRegistered"), hostPresent},
                {QStringLiteral("ProtocolVersion"), 0},
                {QStringLiteral("RegisteredStatusNotifierItems"),
                 itemService.isEmpty() ? QStringList() : QStringList{itemService + itemPath}}};
    }

    // GetAll prints no "asked" line, and neither does an unknown property. Set and other members
    // return false, as does a Get without exactly two arguments, which keeps at(1) in range.
    bool answerProperty(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QVariantList arguments = message.arguments();
        const QVariantMap all = properties();
        if (message.member() == QLatin1String("GetAll")) {
            connection.send(message.createReply(all));
            return true;
        }
        if (message.member() != QLatin1String("Get") || arguments.size() != 2)
            return false;
        const QString name = arguments.at(1).toString();
        if (!all.contains(name)) {
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
            return true;
        }
        // Get must return a variant on the bus; a plain QVariant would be sent as its inner type.
        // Printing follows sending, so "asked" tells a test that the answer is on its way.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        print(QStringLiteral("asked ") + name);
        return true;
    }

public Q_SLOTS:
    // Hears matching signals from any item on the bus, not just the last one registered.
    void onItemSignal(const QDBusMessage &message) { print(QStringLiteral("signal ") + message.member()); }
    // The first argument is the new revision, so LayoutUpdated(2, 0) prints "signal LayoutUpdated
    // 2".
    void onMenuSignal(const QDBusMessage &message)
    {
        print(QStringLiteral("signal %1 %2").arg(message.member(), message.arguments().value(0).toString()));
    }
};

// Returns the finished reply line. replyOut is written on success only, so a caller can tell
// failure by a message that still has no arguments.
QString callItem(const Watcher &watcher, const QString &interface, const QString &member, const QVariantList &args,
                 QDBusMessage *replyOut = nullptr)
{
    if (watcher.itemService.isEmpty())
        return QStringLiteral("reply error no-item");
    QDBusMessage call = QDBusMessage::createMethodCall(watcher.itemService, watcher.itemPath, interface, member);
    call.setArguments(args);
    // The ten-second limit is shorter than the fifteen seconds a test waits for a line, so an item
    // that hangs is reported as an error reply rather than as silence.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("reply error ") + reply.errorName();
    if (replyOut)
        *replyOut = reply;
    return QStringLiteral("reply ok");
}

// The item's Menu path, read afresh (hosts read it when the item registers).
QString menuPath(const Watcher &watcher)
{
    // An item that is missing, fails or answers with another type gives an empty path, which
    // menuCommand() reports as "no-menu".
    if (watcher.itemService.isEmpty())
        return QString();
    QDBusMessage get = QDBusMessage::createMethodCall(watcher.itemService, watcher.itemPath, propertiesInterface,
                                                      QStringLiteral("Get"));
    get << itemInterface << QStringLiteral("Menu");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
}

// Expects at least two words, which command() checks. The sub-command is looked at twice, once to
// build the call and once to decode its reply; one with no decoding branch ends in a plain "reply
// ok".
QString menuCommand(const Watcher &watcher, const QStringList &words)
{
    const QString path = menuPath(watcher);
    if (path.isEmpty() || path == QLatin1String("/NO_DBUSMENU"))
        return QStringLiteral("reply error no-menu");
    QDBusMessage call;
    if (words.at(1) == QLatin1String("layout") && words.size() == 2) {
        call = QDBusMessage::createMethodCall(watcher.itemService, path, menuInterface, QStringLiteral("GetLayout"));
        // Parent 0 is the root, depth -1 means all levels, and the empty list asks for all
        // properties.
        call << 0 << -1 << QStringList();
    } else if (words.at(1) == QLatin1String("click") && words.size() == 3) {
        call = QDBusMessage::createMethodCall(watcher.itemService, path, menuInterface, QStringLiteral("Event"));
        // The argument types make the signature: 0U is sent as the unsigned timestamp of (isvu),
        // where a plain 0 would go out as a signed int. A word that is no number becomes id 0.
        call << words.at(2).toInt() << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0U;
    } else if (words.at(1) == QLatin1String("group") && words.size() == 3) {
        call = QDBusMessage::createMethodCall(watcher.itemService, path, menuInterface, QStringLiteral("EventGroup"));
        const QList<GroupEvent> events{{words.at(2).toInt(), QStringLiteral("clicked"), QDBusVariant(0), 0}};
        call << QVariant::fromValue(events);
    } else if (words.at(1) == QLatin1String("members") && words.size() == 2) {
        call = QDBusMessage::createMethodCall(watcher.itemService, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                              QStringLiteral("Introspect"));
    } else if (words.at(1) == QLatin1String("show") && words.size() == 3) {
        call = QDBusMessage::createMethodCall(watcher.itemService, path, menuInterface, QStringLiteral("AboutToShow"));
        call << words.at(2).toInt();
    } else {
        return QStringLiteral("reply error unknown-command");
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("reply error ") + reply.errorName();
    if (words.at(1) == QLatin1String("layout")) {
        // The exact signature is checked first because the decoding below reads fixed positions
        // and types.
        if (reply.signature() != QLatin1String("u(ia{sv}av)"))
            return QStringLiteral("reply error signature ") + reply.signature();
        // The revision goes in first and the menu text last, so a percent sign in a label is not
        // replaced by a later arg().
        return QStringLiteral("reply %1 %2").arg(reply.arguments().at(0).toUInt())
            .arg(describeLayoutItem(reply.arguments().at(1).value<QDBusArgument>()));
    }
    if (words.at(1) == QLatin1String("show"))
        return reply.arguments().value(0).toBool() ? QStringLiteral("reply true") : QStringLiteral("reply false");
    if (words.at(1) == QLatin1String("group")) {
        QStringList unknown;
        for (int id : qdbus_cast<QList<int>>(reply.arguments().value(0)))
            unknown << QString::number(id);
        // A dash stands for an empty list, so the answer has a word in that place: "ok -" if all
        // ids were known, "ok 99" if 99 was not.
        return QStringLiteral("reply ok ") + (unknown.isEmpty() ? QStringLiteral("-") : unknown.join(QLatin1Char(',')));
    }
    if (words.at(1) == QLatin1String("members")) {
        QStringList members;
        QXmlStreamReader xml(reply.arguments().value(0).toString());
        // Introspection also lists standard interfaces such as Properties. The flag changes at
        // each interface element, so names are taken just while inside the menu's own.
        bool inMenu = false;
        while (!xml.atEnd()) {
            // Text, end tags and an invalid token are skipped; after a parse error atEnd() turns
            // true and the loop ends with what was found.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (xml.name() == QLatin1String("interface"))
                inMenu = name == menuInterface;
            else if (inMenu && (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("signal")))
                members << name;
        }
        std::sort(members.begin(), members.end());
        return QStringLiteral("reply ") + members.join(QLatin1Char(' '));
    }
    return QStringLiteral("reply ok");
}

// Returns one line for any input, an empty one included, as request() on the test's side waits for
// it. The exact word counts keep the at() calls in range; a wrong count ends as "unknown-command".
QString command(Watcher &watcher, const QStringList &words)
{
    const QString verb = words.value(0);
    if (verb == QLatin1String("call") && words.size() == 4)
        return callItem(watcher, itemInterface, words.at(1), {words.at(2).toInt(), words.at(3).toInt()});
    if (verb == QLatin1String("scroll") && words.size() == 3)
        return callItem(watcher, itemInterface, QStringLiteral("Scroll"), {words.at(1).toInt(), words.at(2)});
    if (verb == QLatin1String("get") && words.size() == 2) {
        QDBusMessage reply;
        const QString result = callItem(watcher, propertiesInterface, QStringLiteral("Get"),
                                        {itemInterface, words.at(1)}, &reply);
        // No arguments means that the call failed, and result then holds the error line.
        if (reply.arguments().isEmpty())
            return result;
        QString signature;
        const QString value = describe(reply.arguments().at(0).value<QDBusVariant>().variant(), &signature);
        return QStringLiteral("reply %1 %2").arg(signature, value);
    }
    if (verb == QLatin1String("getall") && words.size() == 1) {
        QDBusMessage reply;
        const QString result =
            callItem(watcher, propertiesInterface, QStringLiteral("GetAll"), {itemInterface}, &reply);
        if (reply.arguments().isEmpty())
            return result;
        const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().at(0));
        QStringList entries;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            QString signature;
            // Called for the signature alone; the described value is thrown away.
            describe(it.value(), &signature);
            entries << it.key() + QLatin1Char(':') + signature;
        }
        std::sort(entries.begin(), entries.end());
        return QStringLiteral("reply ") + entries.join(QLatin1Char(' '));
    }
    if (verb == QLatin1String("menu") && words.size() >= 2)
        return menuCommand(watcher, words);
    if (verb == QLatin1String("host") && words.size() == 2) {
        // Any word but "on" means off. The field changes before the signal is sent, so a client
        // that reads the property on hearing it gets the new value. Repeating the same state sends
        // the signal again.
        watcher.hostPresent = words.at(1) == QLatin1String("on");
        const QDBusMessage signal = QDBusMessage::createSignal(
            watcherPath, watcherService,
            watcher.hostPresent ? QStringLiteral("StatusNotifierHostRegistered")
                                : QStringLiteral("StatusNotifierHostUnregistered"));
        QDBusConnection::sessionBus().send(signal);
        return QStringLiteral("reply ok");
    }
    return QStringLiteral("reply error unknown-command");
}

// Writes to standard error because standard output carries the line protocol, and returns the exit
// code for main().
int fail(const char *what)
{
    std::fprintf(stderr, "pn-fakewatcher: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption noHostOption(QStringLiteral("no-host"), QStringLiteral("No host shows items."));
    const QCommandLineOption refuseOption(QStringLiteral("refuse"), QStringLiteral("Refuse the first registrations."),
                                          QStringLiteral("COUNT"), QStringLiteral("0"));
    parser.addOptions({noHostOption, refuseOption});
    // parse() leaves the error to be reported here, where process() would print it and exit on its
    // own.
    if (!parser.parse(app.arguments()))
        return fail(qPrintable(parser.errorText()));

    // Both the event and its list must be registered before "menu group" can marshal an a(isvu).
    qDBusRegisterMetaType<GroupEvent>();
    qDBusRegisterMetaType<QList<GroupEvent>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail("no session bus");

    Watcher watcher;
    watcher.hostPresent = !parser.isSet(noHostOption);
    watcher.refuse = parser.value(refuseOption).toInt();
    if (!bus.registerVirtualObject(watcherPath, &watcher))
        return fail("cannot register the watcher object");
    // Sender and path are left empty because no item is known yet; the match then takes these
    // signals from any connection.
    for (const char *name : {"NewTitle", "NewIcon", "NewToolTip", "NewStatus"}) {
        if (!bus.connect(QString(), QString(), itemInterface, QLatin1String(name), &watcher,
                         SLOT(onItemSignal(QDBusMessage))))
            return fail("cannot listen to the item's signals");
    }
    if (!bus.connect(QString(), QString(), menuInterface, QStringLiteral("LayoutUpdated"), &watcher,
                     SLOT(onMenuSignal(QDBusMessage))))
        return fail("cannot listen to the menu's signals");
    // Comes last, since items may register the moment the name has an owner. It fails if another
    // process owns the name.
    if (!bus.registerService(watcherService))
        return fail("cannot own org.kde.StatusNotifierWatcher");

    // Holds bytes that do not make a whole line yet: one read may bring half a command or several
    // at once.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // A closed pipe stays readable, so the notifier is switched off to keep it from firing
            // again before the loop ends. A read error takes the same way out.
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Decoded once the line is complete, so a UTF-8 character split between two reads
            // stays whole. Runs of blanks collapse, which means that an argument cannot contain a
            // space.
            const QString line = QString::fromUtf8(pending.left(end)).simplified();
            pending.remove(0, end + 1);
            print(command(watcher, line.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
        }
    });

    print(QStringLiteral("ready"));
    return app.exec();
}

#include "FakeWatcher.moc"
