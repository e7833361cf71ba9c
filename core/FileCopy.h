#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Copies that never leave a half-written file under the destination's name.
//
// The copy is made under a temporary name in the destination's folder (".pn-XXXXXX.plist.partial":
// hidden, fixed length whatever the destination's name, and never taken for a template by the
// listings, which skip names containing ".plist") and renamed into place only once it is complete.
// Files and folders (a rich-text package is a folder) are both handled; symbolic links inside a
// copied folder stay links.
//
// A writer holds an flock() on its temporary file or folder until it has been renamed into
// place (the kernel drops it when the writer dies), so that removeAbandonedTemporaries() can
// tell the copies of writers that were killed half-way from the ones still being written.
namespace FileCopy {

enum class Mode {
    // The destination is replaced, atomically, only once the copy is complete.
    Replace,
    // An existing destination is never touched: the copy then fails with EEXIST.
    NoReplace,
};

// Changes made on the way, still inside the temporary copy.
struct Transform {
    // The name an entry inside a copied folder gets, from its own name and the final name of
    // the folder it goes into; nothing (with the reason in *error) fails the whole copy.
    std::function<std::optional<QString>(const QString &name, const QString &parentName, QString *error)> entryName;
    // New bytes for a regular file (the file itself or one inside a copied folder) from its
    // bytes and the final name of the folder it goes into; nothing keeps the bytes as they are.
    // Files larger than maxTransformedSize are copied unchanged.
    std::function<std::optional<QByteArray>(const QByteArray &bytes, const QString &parentName)> content;
};
constexpr qint64 maxTransformedSize = qint64(16) * 1024 * 1024;

// Copies source to destination. On failure answers false, leaves the destination as it was,
// removes the temporary copy and, when asked, describes the failure in *error. A transform,
// when given, renames entries and rewrites contents in the copy before it is renamed into place.
bool copyItem(const QString &source, const QString &destination, Mode mode, QString *error = nullptr,
              const Transform *transform = nullptr);

// Removes a file, or a folder with everything in it. Answers whether nothing is left there.
bool removeItem(const QString &path, QString *error = nullptr);

// The prefix and suffix of the temporary names made here, for start-up clean-up.
bool isTemporaryName(const QString &fileName);

// Creates an empty temporary file (mode 0600) in `folder` under a temporary name and answers a
// close-on-exec descriptor of it that holds the writer's lock: removeAbandonedTemporaries()
// leaves the file alone until that descriptor is closed, so close it only after the file has
// been renamed or removed. Answers -1 (errno set) on failure; the path goes to *path.
int createTemporaryFile(const QString &folder, QString *path);

// How long an unlocked temporary must have stayed unchanged before it counts as abandoned:
// writers that take no lock (a QTemporaryFile under our naming) rename within milliseconds.
constexpr int abandonedAfterSeconds = 2;

// Removes from `folder` (not below it) every temporary file or folder (isTemporaryName) that
// no live writer holds and that has not changed for abandonedAfterSeconds: what writers killed
// half-way left behind. Anything else is never touched. Answers how many were removed.
int removeAbandonedTemporaries(const QString &folder);

} // namespace FileCopy
