#pragma once

#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

// The copy of a regular file that never leaves a half-written file under the destination's name:
// a temporary ".pn-XXXXXX.plist.partial" in the destination's folder, locked with flock() by its
// writer until it is renamed into place (see FileCopy.h for the clean-up that relies on it).
namespace Posix::RegularCopy {

inline constexpr char temporaryPrefix[] = ".pn-";
inline constexpr char temporarySuffix[] = ".plist.partial";

mode_t currentUmask();

// Opens a file to copy from without blocking on a pipe (and, unless `followLinks`, without
// following a final link); the descriptor is back in blocking mode, and `st` holds what it opened.
// Anything but a regular file or a folder is refused with EINVAL before a byte is read. -1 with
// errno set on failure.
int openRegular(const char *path, bool followLinks, struct stat *st);

// Writes all of `data` at `offset`.
bool writeAll(int out, const char *data, size_t size, off_t offset);

// Copies every byte of `in` into `out` (both regular files): a clone where the file system
// shares extents, else the data regions of a file with holes, else copy_file_range, else
// read/write.
bool copyContents(int in, int out, const struct stat &st);

// The mode a copy of a file of mode `sourceMode` gets: its permissions without set-id bits,
// less the umask.
mode_t copyMode(mode_t sourceMode);

// Takes the writer's lock on a temporary just made at `path` through `fd`; false (EAGAIN) when
// another process's clean-up removed it between its creation and the lock.
bool claimTemporary(int fd, const char *path);

// A unique, locked temporary file in `folder` (mode 0600, close-on-exec); answers its
// descriptor and stores its path, or -1 with errno set.
int makeTemporaryFile(const std::string &folder, std::string *path);

// rename() that fails with EEXIST rather than replace `to` (also where the file system has no
// RENAME_NOREPLACE).
int renameNoReplace(const char *from, const char *to);
// Swaps two names atomically (RENAME_EXCHANGE).
int exchange(const char *a, const char *b);

// Removes a file, or a folder with everything in it; true when nothing is left there.
bool removeTree(const std::string &path);

// Where a copy failed, with the errno of the failure.
struct Failure {
    enum class Step { None, Temporary, Contents, Rename } step = Step::None;
    int code = 0;
};

// Copies the regular file open as `in` (stat `st`) to `destination` through a temporary in
// `folder`, renamed into place only once it is complete: without ever replacing a file
// (`noReplace`, EEXIST then), or replacing one (a folder there is swapped out and removed).
// `durable` syncs the bytes before the rename. `fill` writes the temporary's bytes (nothing:
// copyContents). On failure the temporary is gone and *failure says where it failed.
bool copyRegular(int in, const struct stat &st, const std::string &folder, const std::string &destination,
    bool noReplace, bool durable, bool replacingFolder, const std::function<bool(int out)> &fill, Failure *failure);

} // namespace Posix::RegularCopy
