#pragma once

#include <optional>
#include <string_view>

// The templates table read from its file's bytes, without parsing the whole property list.
namespace Posix::TableBytes {

// True when the table offers a template of exactly this name (UTF-8): a row whose
// "templateColumn" is that name and whose "active" and "enableColumn" are true or a nonzero
// number. Nothing when the bytes cannot tell for sure: a file not laid out as the programs write
// it (an array at the root, each row a dictionary one tab in, a key and a value a line, the rows
// one after another up to that one: no comment, inner array or end of the array before it), a
// row holding anything but texts, booleans and integers, or no offered row of that name. The
// caller then reads the table.
std::optional<bool> offersExactly(std::string_view bytes, std::string_view name);

// offersExactly() == true, and the key appears nowhere in the bytes: one look through them.
bool offersExactlyWithoutKey(std::string_view bytes, std::string_view name, std::string_view key);

// True when a key of this name may appear somewhere in the bytes (a look that spares reading
// the table when a rarely used key is absent).
bool mayHoldKey(std::string_view bytes, std::string_view key);

} // namespace Posix::TableBytes
