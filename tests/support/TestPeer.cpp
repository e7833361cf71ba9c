// A second process for the cross-process tests. Commands:
//   write-keys PREFIX COUNT     sets PREFIX0..PREFIX<COUNT-1> to their index, synchronizing each
//   read KEY                    prints the value's type and value ("int 1", "bool true", "none")
//   set-int KEY N / set-bool KEY true|false
//   post NAME                   posts a distributed event and exits
//   listen NAME COUNT           prints "ready", then one line per event heard, exits after COUNT
//   load-table                  loads the templates table, prints one name per row
//   read-loop PATH COUNT        reads PATH COUNT times as a plist; prints the number of failures
#include "Constants.h"
#include "Events.h"
#include "Preferences.h"

#include "defaults/Defaults.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

QString describe(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QStringLiteral("bool ") + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QStringLiteral("int ") + value.toString();
    case QMetaType::QString:
        return QStringLiteral("string ") + value.toString();
    case QMetaType::UnknownType:
        return QStringLiteral("none");
    default:
        return QStringLiteral("other ") + QString::fromLatin1(value.typeName());
    }
}

class Listener : public QObject
{
    Q_OBJECT
public:
    int remaining = 0;
public Q_SLOTS:
    void heard(const QString &name)
    {
        std::printf("%s\n", name.toUtf8().constData());
        std::fflush(stdout);
        if (--remaining <= 0)
            QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("papernest.debug=false"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString command = args.value(0);
    Defaults &defaults = Preferences::sharedDefaults();
    QTextStream out(stdout);

    if (command == QLatin1String("write-keys")) {
        const int count = args.value(2).toInt();
        for (int i = 0; i < count; ++i) {
            defaults.setInteger(i, args.value(1) + QString::number(i));
            if (!defaults.synchronize())
                return 1;
        }
        return 0;
    }
    if (command == QLatin1String("read")) {
        out << describe(defaults.objectForKey(args.value(1))) << "\n";
        return 0;
    }
    if (command == QLatin1String("set-int")) {
        defaults.setInteger(args.value(2).toLongLong(), args.value(1));
        return defaults.synchronize() ? 0 : 1;
    }
    if (command == QLatin1String("set-bool")) {
        defaults.setBool(args.value(2) == QLatin1String("true"), args.value(1));
        return defaults.synchronize() ? 0 : 1;
    }
    if (command == QLatin1String("post")) {
        postDistributedEvent(args.value(1));
        flushDistributedEvents();
        return 0;
    }
    if (command == QLatin1String("listen")) {
        Listener listener;
        listener.remaining = args.value(2).toInt();
        observeDistributedEvent(&listener, "heard", args.value(1));
        // The bus has our match rule once this round trip returns.
        flushDistributedEvents();
        std::printf("ready\n");
        std::fflush(stdout);
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    if (command == QLatin1String("load-table")) {
        for (const QVariant &row : Preferences::loadTemplatesTablePreferences())
            out << Preferences::templateName(row) << "\n";
        return 0;
    }
    if (command == QLatin1String("read-loop")) {
        const int count = args.value(2).toInt();
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            QFile file(args.value(1));
            if (!file.open(QIODevice::ReadOnly) || !PropertyList::fromData(file.readAll()))
                ++failures;
        }
        out << failures << "\n";
        return 0;
    }
    return 2;
}

#include "TestPeer.moc"
