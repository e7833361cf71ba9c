#include "ByteSearch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Posix::ByteSearch {

namespace {

constexpr size_t npos = std::string_view::npos;

// A row of the templates table as the programs write it (most of a large table is such rows, and
// its names are not known here): a byte it holds often is a poor one to look for first.
constexpr std::string_view typicalRow = "\t<dict>\n\t\t<key>active</key>\n\t\t<integer>1</integer>\n"
                                        "\t\t<key>enableColumn</key>\n\t\t<integer>1</integer>\n"
                                        "\t\t<key>templateColumn</key>\n\t\t<string></string>\n\t</dict>\n";

struct Commonness {
    unsigned char count[256] = {};
};

constexpr Commonness commonness = [] {
    Commonness result;
    for (const char c : typicalRow)
        ++result.count[static_cast<unsigned char>(c)];
    return result;
}();

unsigned commonnessOf(char c)
{
    return commonness.count[static_cast<unsigned char>(c)];
}

// The places of the needle's two least common bytes (the first of equals), looked for before the
// whole needle is compared (the one byte twice in a needle of one).
struct Anchors {
    size_t first;
    size_t second;
};

Anchors anchorsOf(std::string_view needle)
{
    if (needle.size() < 2)
        return { 0, 0 };
    size_t first = 0;
    for (size_t i = 1; i < needle.size(); ++i) {
        if (commonnessOf(needle[i]) < commonnessOf(needle[first]))
            first = i;
    }
    size_t second = first == 0 ? 1 : 0;
    for (size_t i = second + 1; i < needle.size(); ++i) {
        if (i != first && commonnessOf(needle[i]) < commonnessOf(needle[second]))
            second = i;
    }
    return { first, second };
}

bool isAt(std::string_view haystack, size_t at, std::string_view needle)
{
    return at + needle.size() <= haystack.size() && std::memcmp(haystack.data() + at, needle.data(), needle.size()) == 0;
}

#if defined(__x86_64__)
#define PN_BYTESEARCH_AVX2 1
__attribute__((target("avx2"), always_inline)) inline __m256i equal(const char *at, __m256i wanted)
{
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), wanted);
}

// The first round of 64 starts from `start` (and below `end`) where some start holds the byte
// `first` at `firstAt` and `second` at `secondAt` from it: those starts as bits, the round's first
// start in *start. Nothing when no round to `end` has any; *start is then the first start not
// looked at. (No call inside: the loop keeps its vectors in registers.)
__attribute__((target("avx2"))) uint64_t nextCandidates(
    const char *bytes, size_t *start, size_t end, char first, size_t firstAt, char second, size_t secondAt)
{
    const __m256i firstWanted = _mm256_set1_epi8(first);
    const __m256i secondWanted = _mm256_set1_epi8(second);
    const char *const firstBytes = bytes + firstAt;
    const char *const secondBytes = bytes + secondAt;
    size_t at = *start;
    for (; at + 64 <= end; at += 64) {
        // The pages of a large file lie scattered in memory, and the processor fetches ahead only
        // within a page: the line a page ahead is asked for now, to be there when the loop is.
        _mm_prefetch(firstBytes + std::min(at + 4096, end), _MM_HINT_T0);
        const __m256i low = _mm256_and_si256(equal(firstBytes + at, firstWanted), equal(secondBytes + at, secondWanted));
        const __m256i high
            = _mm256_and_si256(equal(firstBytes + at + 32, firstWanted), equal(secondBytes + at + 32, secondWanted));
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) {
            *start = at;
            return uint64_t(uint32_t(_mm256_movemask_epi8(low))) | (uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32);
        }
    }
    *start = at;
    return 0;
}

// Rounds of 64 starts: a start is a candidate when the haystack holds the needle's two anchor
// bytes where the needle has them, and a match when the whole needle is there. The rest of the
// haystack, less than a round, is findPortable's. The needle has two bytes at least.
size_t findVector(std::string_view haystack, std::string_view needle, size_t from)
{
    const char *const bytes = haystack.data();
    const size_t size = haystack.size();
    const auto [first, second] = anchorsOf(needle);
    // The anchors of every start of a round lie inside the haystack.
    const size_t end = size - std::max(first, second);
    size_t start = from;
    while (uint64_t candidates = nextCandidates(bytes, &start, end, needle[first], first, needle[second], second)) {
        do {
            const size_t candidate = start + size_t(std::countr_zero(candidates));
            if (isAt(haystack, candidate, needle))
                return candidate;
            candidates &= candidates - 1;
        } while (candidates != 0);
        start += 64;
    }
    return findPortable(haystack, needle, start);
}

// A needle's two anchor bytes, each the byte wanted `at` bytes from a start.
struct Probe {
    char first;
    size_t firstAt;
    char second;
    size_t secondAt;
};

// nextCandidates for several needles at once: a start is a candidate when it is one for any of
// them. (Always maximumLookedForAtOnce probes, the unused ones copies of the first: a loop of a
// known length keeps its vectors in registers.)
__attribute__((target("avx2"))) uint64_t nextCandidatesOfAny(
    const char *bytes, size_t *start, size_t end, const Probe (&probes)[maximumLookedForAtOnce])
{
    __m256i firstWanted[maximumLookedForAtOnce];
    __m256i secondWanted[maximumLookedForAtOnce];
    const char *firstBytes[maximumLookedForAtOnce];
    const char *secondBytes[maximumLookedForAtOnce];
    for (size_t k = 0; k < maximumLookedForAtOnce; ++k) {
        firstWanted[k] = _mm256_set1_epi8(probes[k].first);
        secondWanted[k] = _mm256_set1_epi8(probes[k].second);
        firstBytes[k] = bytes + probes[k].firstAt;
        secondBytes[k] = bytes + probes[k].secondAt;
    }
    size_t at = *start;
    for (; at + 64 <= end; at += 64) {
        _mm_prefetch(bytes + std::min(at + 4096, end), _MM_HINT_T0);
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (size_t k = 0; k < maximumLookedForAtOnce; ++k) {
            low = _mm256_or_si256(low,
                _mm256_and_si256(equal(firstBytes[k] + at, firstWanted[k]), equal(secondBytes[k] + at, secondWanted[k])));
            high = _mm256_or_si256(high,
                _mm256_and_si256(
                    equal(firstBytes[k] + at + 32, firstWanted[k]), equal(secondBytes[k] + at + 32, secondWanted[k])));
        }
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) {
            *start = at;
            return uint64_t(uint32_t(_mm256_movemask_epi8(low))) | (uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32);
        }
    }
    *start = at;
    return 0;
}

// findVector for several needles, none of them empty and each fitting in the haystack from
// `from`.
Hit findFirstOfVector(std::string_view haystack, std::span<const std::string_view> needles, size_t from)
{
    Probe probes[maximumLookedForAtOnce];
    size_t farthest = 0;
    for (size_t k = 0; k < maximumLookedForAtOnce; ++k) {
        const std::string_view needle = needles[k < needles.size() ? k : 0];
        const auto [first, second] = anchorsOf(needle);
        probes[k] = { needle[first], first, needle[second], second };
        farthest = std::max({ farthest, first, second });
    }
    const size_t end = haystack.size() - farthest;
    size_t start = from;
    while (uint64_t candidates = nextCandidatesOfAny(haystack.data(), &start, end, probes)) {
        do {
            const size_t candidate = start + size_t(std::countr_zero(candidates));
            for (size_t k = 0; k < needles.size(); ++k) {
                if (isAt(haystack, candidate, needles[k]))
                    return { candidate, k };
            }
            candidates &= candidates - 1;
        } while (candidates != 0);
        start += 64;
    }
    return findFirstOfPortable(haystack, needles, start);
}

bool hasVector()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

size_t findPortable(std::string_view haystack, std::string_view needle, size_t from)
{
    const size_t size = haystack.size();
    const size_t length = needle.size();
    if (from > size)
        return npos;
    if (length == 0)
        return from;
    if (length > size - from)
        return npos;
    const size_t anchor = anchorsOf(needle).first;
    const char wanted = needle[anchor];
    const char *const bytes = haystack.data();
    // The anchor byte of each start from `from` to the last one where the needle still fits.
    const char *at = bytes + from + anchor;
    const char *const last = bytes + (size - length) + anchor;
    while (at <= last) {
        const void *hit = std::memchr(at, wanted, size_t(last - at) + 1);
        if (!hit)
            return npos;
        const char *const found = static_cast<const char *>(hit);
        const size_t start = size_t(found - bytes) - anchor;
        if (isAt(haystack, start, needle))
            return start;
        at = found + 1;
    }
    return npos;
}

size_t find(std::string_view haystack, std::string_view needle, size_t from)
{
#if defined(PN_BYTESEARCH_AVX2)
    if (hasVector() && from <= haystack.size() && needle.size() >= 2 && needle.size() <= haystack.size() - from)
        return findVector(haystack, needle, from);
#endif
    return findPortable(haystack, needle, from);
}

Hit findFirstOfPortable(std::string_view haystack, std::span<const std::string_view> needles, size_t from)
{
    Hit hit;
    for (size_t k = 0; k < needles.size() && hit.at != from; ++k) {
        // Once one is found, another matters only where it starts sooner.
        const std::string_view within = hit.at == npos
            ? haystack
            : haystack.substr(0, std::min(haystack.size(), hit.at - 1 + needles[k].size()));
        const size_t at = findPortable(within, needles[k], from);
        if (at < hit.at)
            hit = { at, k };
    }
    return hit;
}

Hit findFirstOf(std::string_view haystack, std::span<const std::string_view> needles, size_t from)
{
#if defined(PN_BYTESEARCH_AVX2)
    const bool fits = from <= haystack.size() && std::all_of(needles.begin(), needles.end(), [&](std::string_view n) {
        return !n.empty() && n.size() <= haystack.size() - from;
    });
    if (hasVector() && fits && !needles.empty() && needles.size() <= maximumLookedForAtOnce)
        return findFirstOfVector(haystack, needles, from);
#endif
    return findFirstOfPortable(haystack, needles, from);
}

} // namespace Posix::ByteSearch
