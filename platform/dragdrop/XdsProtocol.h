#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The source side of X Direct Save ("XdndDirectSave0"): the target writes the file URI it wants
// into the property XdndDirectSave0 of our drag's source window, then asks the XdndSelection for
// the type "XdndDirectSave0"; we write the file there ourselves and answer one byte:
//   'S' saved; 'E' we tried and failed (or could not read the target's answer);
//   'F' the place is not ours to write (another host, another scheme): the target may fetch the
//       data another way.
namespace Xds {

inline constexpr char typeName[] = "XdndDirectSave0";

enum class Reply : char { Success = 'S', Failure = 'F', Error = 'E' };

struct Destination
{
    enum class Kind { Local, Remote, Invalid };
    Kind kind = Kind::Invalid;
    QString file;   // the local file the target named (empty when it named only a folder)
    QString folder; // the local folder the files go to
};

// Reads the property value the target wrote back: a file:// URI (empty host, "localhost" or one
// of `localHostNames` (case-insensitive, also as the first part of a longer name) is local;
// percent-decoded), or a plain absolute path. UTF-8, else Latin-1; trailing NULs and line ends
// are ignored. A folder URI ending in '/' names the folder itself.
Destination parseDestination(const QByteArray &value, const QStringList &localHostNames);

// This machine's names as a target may write them in a URI.
QStringList localHostNames();

// Whether a drop site's program (its window's WM_CLASS: instance and class, each NUL-ended) is
// a file manager whose folder view takes X Direct Save only while no file list is offered: GTK
// drop sites take the first type of their own list the drag offers, and Thunar, Nemo, Caja and
// the Xfce desktop rank text/uri-list (and raw data) above XdndDirectSave0. Shown the file list,
// they copy our staged copy under its own name and ask the user about a name that is taken.
bool takesDirectSaveOnlyAlone(const QByteArray &wmClass);

// The answer for a destination, given whether the files were written there.
Reply reply(Destination::Kind kind, bool written);

inline QByteArray replyBytes(Reply r)
{
    return QByteArray(1, static_cast<char>(r));
}

} // namespace Xds
