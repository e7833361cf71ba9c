#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The free-name rule's pieces, on UTF-8 bytes: for S.X (X the last extension) a copy is named
// S-(k+1).X, k the largest number among the folder's S.X (0) and S-<digits>.X, compared without
// regard to case; a name without extension gets "-1", "-2"...
namespace Posix::FreeName {

struct Parts {
    std::string stem;
    // Without its dot; empty when the name has none (a leading or trailing dot is the stem's).
    std::string extension;
};
Parts split(std::string_view name);

// Folder entries compared with a stem and extension that are plain ASCII: without regard to ASCII
// case. Unicode case folding maps two other characters onto ASCII letters (U+017F long s, U+212A
// Kelvin sign), and Qt drops a leading byte-order mark when it decodes a name: an entry holding
// any of them is one this cannot decide.
constexpr int64_t undecided = -2;
// The copy number of `entry`: 0 for S.X itself, n for S-n.X, -1 for any other name, `undecided`
// (see above). `parts` must be ASCII.
int64_t copyNumber(std::string_view entry, const Parts &parts);

// True when the rule can be applied to these parts with ASCII case alone.
bool isAscii(std::string_view text);

// The name of copy `number`: S-number.X.
std::string candidate(const Parts &parts, int64_t number);

// How many candidates past the highest number are tried before giving up.
constexpr int64_t candidatesTried = 9999;

} // namespace Posix::FreeName
