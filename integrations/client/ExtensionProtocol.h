#pragma once

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QList>
#include <QMetaType>
#include <QString>

// The file-manager extension service as its clients see it (papernest-extension, D-Bus
// activatable on the session bus):
//
//   property DirectoryURLs (as)      file:// URIs of the folders the extension serves
//   signal   DirectoryURLsChanged(as)
//   method   MenuForMenuKind(u kind, s targetedURL, as selectedURLs) -> a(sss) (title, action, icon)
//            kind 0: a selection of items (targetedURL is their folder), 1: a folder's background;
//            an empty list means no menu
//   method   Perform(s action, s targetedURL, as selectedURLs) -> b, answers at once
namespace ExtensionProtocol {

inline const QString service = QStringLiteral("com.tamberlin.papernest.extension");
inline const QString path = QStringLiteral("/com/tamberlin/papernest/extension");
inline const QString interface = QStringLiteral("com.tamberlin.papernest.Extension");

enum MenuKind : uint { SelectedItems = 0, FolderBackground = 1 };

inline const QString createNewFile = QStringLiteral("createNewFile");
inline const QString addAsTemplate = QStringLiteral("addAsTemplate");

struct MenuItem {
    QString title;
    QString action;
    QString icon;
};

inline QDBusArgument &operator<<(QDBusArgument &argument, const MenuItem &item)
{
    argument.beginStructure();
    argument << item.title << item.action << item.icon;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, MenuItem &item)
{
    argument.beginStructure();
    argument >> item.title >> item.action >> item.icon;
    argument.endStructure();
    return argument;
}

} // namespace ExtensionProtocol

Q_DECLARE_METATYPE(ExtensionProtocol::MenuItem)

namespace ExtensionProtocol {

// Call once before sending or reading menus.
inline void registerTypes()
{
    qDBusRegisterMetaType<MenuItem>();
    qDBusRegisterMetaType<QList<MenuItem>>();
}

} // namespace ExtensionProtocol
