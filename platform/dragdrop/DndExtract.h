#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>

class DragSession;

// KDE's drop protocol for files made on demand (the one Ark uses): the drag carries our bus name
// and an object path; on the drop, Dolphin or the Plasma desktop calls
// org.kde.ark.DndExtract.extractSelectedFilesTo(s folder) there and copies nothing itself.
namespace DndExtract {

inline constexpr char serviceType[] = "application/x-kde-ark-dndextract-service";
inline constexpr char pathType[] = "application/x-kde-ark-dndextract-path";
inline constexpr char interfaceName[] = "org.kde.ark.DndExtract";

// Error names a caller may get back.
inline constexpr char errorNotAFolder[] = "com.tamberlin.papernest.DragOut.NotAFolder";
inline constexpr char errorAlreadyDelivered[] = "com.tamberlin.papernest.DragOut.AlreadyDelivered";
inline constexpr char errorWriteFailed[] = "com.tamberlin.papernest.DragOut.WriteFailed";

// The local folder the argument names: KIO sends a plain path for local folders; a file:// URL
// and the Plasma desktop's desktop:/ are understood as well. Empty for anything else (remote
// URLs, relative paths). The folder is not checked for existence here.
QString folderForArgument(const QString &argument);

} // namespace DndExtract

// The object a drag exports for the call; it hands the folder to its session.
class DndExtractObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")

public:
    explicit DndExtractObject(DragSession *session);

public Q_SLOTS:
    void extractSelectedFilesTo(const QString &path);

private:
    QPointer<DragSession> m_session;
};
