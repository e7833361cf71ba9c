#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>

class QWidget;

// Dragging files that do not exist yet out of our windows onto a file manager's folder: only
// when the drop lands does the target name its folder, and then the application writes the files
// there itself. One drag offers three ways at once; the target takes the one it understands:
//   - X Direct Save ("XdndDirectSave0": Thunar, Nemo, Caja, the Xfce desktop and other targets on
//     X11): the target names a file in its folder and we write every dragged file into that
//     folder; those four are offered it alone (they would take the file list otherwise), other
//     targets for a drag of one file only (the protocol carries one name);
//   - KDE's dndextract call over D-Bus (Dolphin, the Plasma desktop; X11 and Wayland);
//   - text/uri-list of a staged copy under $XDG_CACHE_HOME/papernest/drag/ (Nautilus and every
//     other target): the target copies the files from there, so their final place is not known.
// Staging folders older than a day are removed when a drag starts.
//
// Writing and reporting are two calls because KDE targets read the file list on the drop (so
// the staged copy gets written) and only then call with their folder, which must still win.

// Where the files ended up.
enum class DropKind {
    Folder, // in the folder the target named
    Staged, // in our staging copy, which the target copied to a place we are not told
};

// Writes the files into `folder` (an existing local folder), picking a free name there where one
// is taken, and answers the paths written, one per proposed name, empty for a failure. Only
// writes (no sound, no opening): it may run once for the staging copy and once more for the
// folder a KDE target names afterwards.
using WriteFiles = std::function<QStringList(const QString &folder)>;

// Called at most once per drag, when the drop has settled, with the paths of the files where they
// ended up (empty entries for failures). Folder: open or reveal them. Staged: they are our
// staging copy (never reveal it). Not called for a cancelled drag, nor for a drop whose target
// never asked for the files.
using FilesDelivered = std::function<void(const QStringList &paths, DropKind kind)>;

class PromisedFileDrag
{
public:
    virtual ~PromisedFileDrag() = default;

    // Runs a drag of the files named `proposedNames` (plain names, one per dragged row, in row
    // order) from `source`: modal like QDrag::exec, the copy action only. Answers the action the
    // target accepted, or Qt::IgnoreAction when the drag was cancelled. Most targets ask for the
    // files only after this returns: `write` and `delivered` run later on the main thread, up to
    // a few seconds after the drop, so let them capture nothing that may be gone by then (use
    // QPointer). A drop on one of our own widgets gets this drag's QMimeData (QDropEvent::source()
    // is set then): refuse it there.
    virtual Qt::DropAction exec(QWidget *source, const QStringList &proposedNames, const QPixmap &pixmap,
                                WriteFiles write, FilesDelivered delivered) = 0;

    // The drag the application uses: LinuxPromisedFileDrag unless a test installed another.
    static PromisedFileDrag &instance();
    static void setInstance(std::unique_ptr<PromisedFileDrag> drag);
};

// The desktop backend described above.
class LinuxPromisedFileDrag final : public PromisedFileDrag
{
public:
    Qt::DropAction exec(QWidget *source, const QStringList &proposedNames, const QPixmap &pixmap, WriteFiles write,
                        FilesDelivered delivered) override;
};
