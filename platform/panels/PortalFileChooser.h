#pragma once

// The desktop's own save dialog through the file chooser portal
// (org.freedesktop.portal.FileChooser on org.freedesktop.portal.Desktop, session bus).
//
// One PortalFileChooser runs one SaveFile request at a time: saveFile() sends the call without
// blocking and finished() reports how it ended, on the main thread, once. A request the portal
// refused (no portal, no backend, an error reply, a call that timed out) or ended "some other
// way" (response 2) ends Failed, so the caller can fall back to a dialog of its own.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One entry of a combo box in the dialog ("choices" a(ssa(ss)s)), and one chosen value of
// the answer (a(ss)): an id and its label, or a choice id and the chosen option id.
struct PortalChoiceOption {
    QString id;
    QString label;
};
struct PortalChoice {
    QString id;
    QString label;
    QList<PortalChoiceOption> options;
    QString initial;
};
// A named file filter ("filters" a(sa(us))): rules of kind 0 (glob) or 1 (MIME type).
struct PortalFilterRule {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalChoiceOption &option);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalChoiceOption &option);
QDBusArgument &operator<<(QDBusArgument &argument, const PortalChoice &choice);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalChoice &choice);
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilterRule &rule);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilterRule &rule);
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter);

Q_DECLARE_METATYPE(PortalChoiceOption)
Q_DECLARE_METATYPE(PortalChoice)
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

// What the dialog is asked to show.
struct PortalSaveRequest {
    QString parentWindow; // "x11:<hex window id>", or empty
    QString title;
    bool modal = true;
    QString currentName;
    QString currentFolder;          // absolute path; empty for the portal's choice
    QList<PortalChoice> choices;    // combo boxes below the file list
    QList<PortalFilter> filters;    // empty: no filter
    int currentFilter = -1;         // index into filters, -1 for none
    // The options argument of SaveFile (without "handle_token").
    QVariantMap options() const;
};

class PortalFileChooser : public QObject
{
    Q_OBJECT
public:
    static const QString service;
    static const QString objectPath;
    static const QString interface;

    enum class Status { Accepted, Cancelled, Failed };
    struct Result {
        Status status = Status::Failed;
        QString path;                      // the chosen file (a local path) when Accepted
        QList<PortalChoiceOption> choices; // choice id -> chosen option id
        QString error;                     // why it Failed, for the log
    };

    // Registers the D-Bus types above (idempotent; the constructor calls it).
    static void registerTypes();
    // Whether the portal runs on `bus` or can be started there.
    static bool isAvailable(const QDBusConnection &bus);

    explicit PortalFileChooser(const QDBusConnection &bus, QObject *parent = nullptr);
    // Closes a request still open (the dialog goes away; finished() is not emitted).
    ~PortalFileChooser() override;

    // Starts SaveFile; false when a request is already running.
    bool saveFile(const PortalSaveRequest &request);
    bool isRunning() const { return m_running; }
    // Asks the portal to close the open dialog; finished() is not emitted for it.
    void close();

    // How long the SaveFile call itself may take (the portal may have to start first).
    static constexpr int callTimeoutMs = 25000;

Q_SIGNALS:
    void finished(const PortalFileChooser::Result &result);

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

private:
    void watch(const QString &path);
    void unwatch();
    void finish(const Result &result);

    QDBusConnection m_bus;
    QString m_requestPath;
    bool m_running = false;
    quint64 m_serial = 0;
};
