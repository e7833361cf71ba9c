#include "PosixPaths.h"

#include <vector>

namespace Posix {

bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

bool isRoundTripUtf8(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t point;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (byte(i + k) & 0x3F);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) || point == 0xFEFF)
            return false;
        i += length;
    }
    return true;
}

bool isCleanAbsolutePath(std::string_view path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> cleanAbsolutePath(std::string_view path, std::string_view currentFolder)
{
    std::string absolute;
    if (path == ".") {
        absolute = currentFolder;
    } else if (!path.empty() && path.front() == '/') {
        absolute = path;
    } else {
        absolute = currentFolder;
        if (currentFolder != "/")
            absolute += '/';
        absolute += path;
    }
    if (!isCleanAbsolutePath(absolute))
        return std::nullopt;
    return absolute;
}

std::string parentFolder(std::string_view cleanPath)
{
    const size_t slash = cleanPath.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(cleanPath.substr(0, slash));
}

std::string_view lastSegment(std::string_view cleanPath)
{
    const size_t slash = cleanPath.rfind('/');
    return slash == std::string_view::npos ? cleanPath : cleanPath.substr(slash + 1);
}

std::optional<std::string> resolveRelative(std::string_view base, std::string_view relative)
{
    std::vector<std::string_view> segments;
    const auto take = [&segments](std::string_view path) {
        for (size_t start = 0; start <= path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string_view::npos)
                end = path.size();
            const std::string_view segment = path.substr(start, end - start);
            start = end + 1;
            if (segment.empty() || segment == ".")
                continue;
            if (segment == "..") {
                if (segments.empty())
                    return false;
                segments.pop_back();
                continue;
            }
            segments.push_back(segment);
        }
        return true;
    };
    if (base.empty() || base.front() != '/' || !take(base) || !take(relative))
        return std::nullopt;
    std::string path;
    for (const std::string_view segment : segments)
        path.append("/").append(segment);
    return path.empty() ? std::string("/") : path;
}

std::optional<std::string> groupContainerPath(const char *home, const char *xdgDataHome, std::string_view group)
{
    if (!isPlainFileName(group))
        return std::nullopt;
    // Without a usable HOME the programs answer with a message of their own.
    if (!home || !isCleanAbsolutePath(home) || !isRoundTripUtf8(home))
        return std::nullopt;
    std::string base;
    if (xdgDataHome && *xdgDataHome) {
        if (!isCleanAbsolutePath(xdgDataHome) || !isRoundTripUtf8(xdgDataHome))
            return std::nullopt;
        base = xdgDataHome;
    } else {
        base = std::string(home) + "/.local/share";
    }
    return base + "/" + std::string(group);
}

} // namespace Posix
