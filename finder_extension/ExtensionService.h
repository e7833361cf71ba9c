#pragma once

#include "FinderSync.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

// FinderSync on the session bus, for the file-manager shims: bus name
// "com.tamberlin.papernest.extension", object /com/tamberlin/papernest/extension, interface
// com.tamberlin.papernest.Extension (com.tamberlin.papernest.Extension.xml):
//   property DirectoryURLs (as) + signal DirectoryURLsChanged(as): the watched-folder set;
//   MenuForMenuKind(u kind, s targetedURL, as selectedURLs) -> a(sss) (title, action, icon);
//   Perform(s action, s targetedURL, as selectedURLs) -> b accepted, returning before any panel.
//
// Every request is checked before FinderSync sees it: calls must come through the session bus
// this object was registered on, from a process of the same user; the kind must be 0-3, every
// URI a local file URI ("file:///..." or "file://localhost/..."), at most maximumSelection
// selected items; anything else gets an InvalidArgs (or AccessDenied) error reply. Folders
// outside the watched-folder set get no menu and no action, as the file manager would not
// ask for them.
//
// The process is started by D-Bus activation and is meant to end when idle: `idle` is emitted
// once no call has come for the idle timeout, unless a save panel is up (then the timeout
// starts again when the panel closes). `busLost` is emitted when the bus it serves goes away
// (the session ended): nobody can reach the process any more.
class ExtensionService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamberlin.papernest.Extension")
    Q_PROPERTY(QStringList DirectoryURLs READ directoryURLs)
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;
    static constexpr qsizetype maximumSelection = 10000;
    static constexpr std::chrono::milliseconds defaultIdleTimeout = std::chrono::minutes(5);

    explicit ExtensionService(FinderSync &finderSync, QObject *parent = nullptr);

    // Exports the object, then takes the bus name. False (logged) when the bus is not
    // connected, the object cannot be exported or the name is owned by another process.
    bool registerOn(const QDBusConnection &bus);

    // The watched-folder set as URI strings, sorted (the property; reading it counts as a call).
    QStringList directoryURLs();

    // A request's URIs, checked: an empty targeted URI means none. Answers none, with the
    // reason in `error`, when a URI is not a local file URI or the selection is too large.
    struct Request {
        QUrl targetedURL;
        QList<QUrl> selectedItemURLs;
        // The same as cleaned local paths (empty for no targeted URI).
        QString targetedPath;
        QStringList selectedItemPaths;
    };
    static std::optional<Request> parseRequest(
        const QString &targetedURL, const QStringList &selectedURLs, QString *error = nullptr);
    // A local file URI as the file managers send it (percent-encoded, absolute path, no host
    // but "localhost", no query or fragment), with its path cleaned; none otherwise.
    static std::optional<QUrl> parseLocalFileURI(const QString &uri);

    // Zero turns the idle exit off.
    void setIdleTimeout(std::chrono::milliseconds timeout);

public Q_SLOTS:
    Q_SCRIPTABLE FinderMenu MenuForMenuKind(uint kind, const QString &targetedURL, const QStringList &selectedURLs);
    Q_SCRIPTABLE bool Perform(const QString &action, const QString &targetedURL, const QStringList &selectedURLs);

    // The idle timer's end: emits `idle` unless a save panel is up.
    void idleTimeoutReached();

Q_SIGNALS:
    Q_SCRIPTABLE void DirectoryURLsChanged(const QStringList &urls);
    void idle();
    void busLost();

private:
    // False (with an error reply) for a call from another bus or another user.
    bool callerAllowed();
    bool refuse(const QString &errorName, const QString &message);
    bool isWatched(const Request &request, bool needsTarget) const;
    void restartIdleTimer();
    void idleTimerEnded();
    // A URI parsed by parseLocalFileURI, and its cleaned path; answers are kept by URI (the file
    // manager asks about the same folders over and over).
    struct ParsedURI {
        QUrl url;
        QString path;
    };
    static const std::optional<ParsedURI> &parsedURI(const QString &uri);
    void announceDirectoryURLs();
    QStringList sortedDirectoryURLs() const;

    FinderSync &m_finderSync;
    QDBusConnection m_bus;
    QTimer m_idleTimer;
    std::chrono::milliseconds m_idleTimeout{0};
    // Since the latest call: the timer is not restarted on every call, it looks at this when it ends.
    QElapsedTimer m_sinceActivity;
    QTimer m_busWatch;
};

Q_DECLARE_METATYPE(FinderMenuItem)

QDBusArgument &operator<<(QDBusArgument &argument, const FinderMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, FinderMenuItem &item);
// Registers FinderMenuItem and FinderMenu with QtDBus (a(sss)); idempotent.
void registerFinderMenuTypes();
