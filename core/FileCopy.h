#pragma once

#include <QString>

// Copies that never leave a half-written file under the destination's name.
//
// The copy is made under a temporary name in the destination's folder (".pn-XXXXXX.plist.partial":
// hidden, fixed length whatever the destination's name, and never taken for a template by the
// listings, which skip names containing ".plist") and renamed into place only once it is complete.
// Files and folders (a rich-text package is a folder) are both handled; symbolic links inside a
// copied folder stay links.
namespace FileCopy {

enum class Mode {
    // The destination is replaced, atomically, only once the copy is complete.
    Replace,
    // An existing destination is never touched: the copy then fails with EEXIST.
    NoReplace,
};

// Copies source to destination. On failure answers false, leaves the destination as it was,
// removes the temporary copy and, when asked, describes the failure in *error.
bool copyItem(const QString &source, const QString &destination, Mode mode, QString *error = nullptr);

// Removes a file, or a folder with everything in it. Answers whether nothing is left there.
bool removeItem(const QString &path, QString *error = nullptr);

// The prefix and suffix of the temporary names made here, for start-up clean-up.
bool isTemporaryName(const QString &fileName);

} // namespace FileCopy
