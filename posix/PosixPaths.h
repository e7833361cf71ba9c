#pragma once

#include <optional>
#include <string>
#include <string_view>

// Paths and names as bytes, for the code that decides without Qt. Every function that answers
// an optional answers nothing where it cannot be sure what the Qt programs would make of the
// same input: the caller then leaves the case to them.
namespace Posix {

// A name that can safely be joined to a folder: not empty, not "." or "..", no "/" and no NUL.
bool isPlainFileName(std::string_view name);

// True for text the Qt programs decode to the same characters and encode back to the same
// bytes: well-formed UTF-8 (no overlong forms, no surrogates) without a byte-order mark anywhere
// (a leading one is dropped when Qt decodes a name).
bool isRoundTripUtf8(std::string_view text);

// True for an absolute path with nothing to clean: no empty, "." or ".." segment and no
// trailing "/" (and not "/" itself).
bool isCleanAbsolutePath(std::string_view path);

// The absolute form of `path` against `currentFolder` ("." is the folder itself), when that is
// a clean absolute path; nothing otherwise.
std::optional<std::string> cleanAbsolutePath(std::string_view path, std::string_view currentFolder);

// The folder of a clean absolute path ("/a/b" -> "/a"); "/" for "/a".
std::string parentFolder(std::string_view cleanPath);
// The last segment of a clean absolute path.
std::string_view lastSegment(std::string_view cleanPath);

// `base` + "/" + `relative` with "." and ".." segments resolved by text, as for a path built from
// a program's own folder and a relative install path; nothing when ".." would climb above "/".
std::optional<std::string> resolveRelative(std::string_view base, std::string_view relative);

// The folder every program of one application group shares: $XDG_DATA_HOME/<group> (or
// $HOME/.local/share/<group> when XDG_DATA_HOME is empty or unset). Nothing when the environment
// is one the Qt programs read otherwise or refuse (a HOME that is not a clean absolute path
// other than "/", an XDG_DATA_HOME that is not a clean absolute path, a group name that is not
// a plain file name). It is not created here.
std::optional<std::string> groupContainerPath(const char *home, const char *xdgDataHome, std::string_view group);

} // namespace Posix
