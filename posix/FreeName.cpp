#include "FreeName.h"

namespace Posix::FreeName {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

Parts split(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot == name.size() - 1)
        return { std::string(name), {} };
    return { std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)) };
}

int64_t copyNumber(std::string_view entry, const Parts &parts)
{
    if (!isAscii(entry)) {
        // Any other character outside ASCII equals no ASCII one, nor is it a digit or "-": the
        // entry cannot be S.X or S-n.X.
        for (const std::string_view folding : { "\xC5\xBF", "\xE2\x84\xAA", "\xEF\xBB\xBF" }) {
            if (entry.find(folding) != std::string_view::npos)
                return undecided;
        }
        return -1;
    }
    const std::string tail = parts.extension.empty() ? std::string() : "." + parts.extension;
    if (entry.size() < parts.stem.size() + tail.size())
        return -1;
    if (!equalIgnoringAsciiCase(entry.substr(0, parts.stem.size()), parts.stem)
        || !equalIgnoringAsciiCase(entry.substr(entry.size() - tail.size()), tail))
        return -1;
    const std::string_view middle = entry.substr(parts.stem.size(), entry.size() - parts.stem.size() - tail.size());
    if (middle.empty())
        return 0;
    if (middle.size() < 2 || middle.front() != '-' || middle.size() > 19)
        return -1;
    int64_t number = 0;
    for (const char c : middle.substr(1)) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string candidate(const Parts &parts, int64_t number)
{
    std::string name = parts.stem + "-" + std::to_string(number);
    if (!parts.extension.empty())
        name += "." + parts.extension;
    return name;
}

} // namespace Posix::FreeName
