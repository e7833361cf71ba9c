#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The private folders that hold a drag's files for targets that copy from a file list:
// $XDG_CACHE_HOME/papernest/drag/<unique>/, one per drag, mode 0700.
namespace DragStaging {

// $XDG_CACHE_HOME/papernest/drag (empty when the cache location is unknown).
QString rootFolder();

// Creates a fresh, empty staging folder and answers its path (empty on failure).
QString createFolder();

// Removes the staging folders last modified before `cutoff`; answers how many went. Only real
// folders directly under the root are touched; links are never followed.
int removeStale(const QDateTime &cutoff);

// A text/uri-list (RFC 2483: one percent-encoded file:// URI per line, CRLF) of the non-empty
// paths, in order.
QByteArray uriList(const QStringList &paths);

} // namespace DragStaging
