#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Looking for a string in a large buffer, such as the templates table of 10,000 templates
// (1.6 MB) that the command line looks through on every `new`: the answers of
// std::string_view::find, several times faster than the C library's memmem on such text.
namespace Posix::ByteSearch {

// Where `needle` first starts in `haystack` at or after `from`: std::string_view::find's answer
// (`from` itself for an empty needle when `from` is not past the end; npos when it is not found).
size_t find(std::string_view haystack, std::string_view needle, size_t from = 0);

// The same answer, by the way every platform has (the C library's memchr for the needle's
// rarest byte, then a comparison of the whole needle). find() takes it where it has no vector
// instructions of its own, and for the last bytes of the haystack.
size_t findPortable(std::string_view haystack, std::string_view needle, size_t from = 0);

// Where the first of several needles starts: the least of their find() answers, and the place in
// the list of the needle found there (the first of those starting there). One look through the
// haystack for up to maximumLookedForAtOnce of them.
struct Hit {
    size_t at = std::string_view::npos;
    size_t which = 0;
};
inline constexpr size_t maximumLookedForAtOnce = 5;
Hit findFirstOf(std::string_view haystack, std::span<const std::string_view> needles, size_t from = 0);

// The same answer, by findPortable for each needle.
Hit findFirstOfPortable(std::string_view haystack, std::span<const std::string_view> needles, size_t from = 0);

} // namespace Posix::ByteSearch
