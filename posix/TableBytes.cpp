#include "TableBytes.h"

#include "ByteSearch.h"
#include "PosixPaths.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>

namespace Posix::TableBytes {

namespace {

enum class Kind { Text, Boolean, Integer };
struct Value {
    Kind kind;
    std::string text;
    bool truth = false;
};

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// XML character data: the five named entities, nothing that a parser would rewrite (carriage
// returns, other references) or refuse (control characters, broken UTF-8).
std::optional<std::string> unescaped(std::string_view text)
{
    // (Non-characters, C1 controls and "]]>" are left to a parser to judge.)
    if (!isRoundTripUtf8(text) || text.find("]]>") != std::string_view::npos
        || text.find("\xEF\xBF\xBE") != std::string_view::npos || text.find("\xEF\xBF\xBF") != std::string_view::npos)
        return std::nullopt;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return std::nullopt;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            return std::nullopt;
        if (c == '<' || c == '>' || c == '\n')
            return std::nullopt;
        if (c != '&') {
            out += c;
            continue;
        }
        static constexpr std::pair<std::string_view, char> entities[]
            = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
        bool known = false;
        for (const auto &[entity, character] : entities) {
            if (text.substr(i, entity.size()) == entity) {
                out += character;
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return out;
}

bool consume(std::string_view &text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The text up to `closing`, which is consumed too.
std::optional<std::string_view> until(std::string_view &text, std::string_view closing)
{
    const size_t end = text.find(closing);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view inside = text.substr(0, end);
    text.remove_prefix(end + closing.size());
    return inside;
}

std::optional<Value> parseValue(std::string_view &text)
{
    if (consume(text, "<true/>"))
        return Value { Kind::Boolean, {}, true };
    if (consume(text, "<false/>"))
        return Value { Kind::Boolean, {}, false };
    if (consume(text, "<string/>"))
        return Value { Kind::Text, {}, false };
    if (consume(text, "<string>")) {
        const auto inside = until(text, "</string>");
        const auto content = inside ? unescaped(*inside) : std::nullopt;
        if (!content)
            return std::nullopt;
        return Value { Kind::Text, *content, false };
    }
    if (consume(text, "<integer>")) {
        const auto inside = until(text, "</integer>");
        if (!inside)
            return std::nullopt;
        std::string_view digits = *inside;
        if (!digits.empty() && digits.front() == '-')
            digits.remove_prefix(1);
        if (digits.empty() || digits.size() > 18)
            return std::nullopt;
        bool nonzero = false;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            nonzero = nonzero || c != '0';
        }
        return Value { Kind::Integer, {}, nonzero };
    }
    return std::nullopt;
}

// One row as the programs write it: "\t\t<key>K</key>\n\t\t<value>\n" for each entry.
std::optional<std::map<std::string, Value>> parseRow(std::string_view text)
{
    std::map<std::string, Value> row;
    while (!text.empty()) {
        if (!consume(text, "\t\t<key>"))
            return std::nullopt;
        const auto rawKey = until(text, "</key>\n\t\t");
        const auto key = rawKey ? unescaped(*rawKey) : std::nullopt;
        if (!key)
            return std::nullopt;
        auto value = parseValue(text);
        if (!value || !consume(text, "\n") || !row.emplace(*key, std::move(*value)).second)
            return std::nullopt;
    }
    return row;
}

bool flagIsTrue(const std::map<std::string, Value> &row, const std::string &key)
{
    const auto it = row.find(key);
    return it != row.end() && it->second.kind != Kind::Text && it->second.truth;
}

// (A table of 10,000 templates is 1.6 MB, looked through on every `new`.)
using ByteSearch::find;

enum class Answer { Offered, Unsure, HoldsKey };

// offersExactly's look, up to the row it offers (its place in *rowAt); with a `key` (not empty),
// HoldsKey when the key appears before that row.
Answer lookUp(std::string_view bytes, std::string_view name, std::string_view key, size_t *rowAt)
{
    static constexpr std::string_view opening = "<plist version=\"1.0\">\n<array>\n";
    const size_t openingAt = find(bytes.substr(0, 200 + opening.size()), opening);
    if (openingAt == std::string_view::npos || openingAt > 200)
        return Answer::Unsure;
    const size_t openingEnd = openingAt + opening.size();
    if (!key.empty() && find(bytes.substr(0, openingEnd + key.size() - 1), key) != std::string_view::npos)
        return Answer::HoldsKey;
    const std::string needle = "<string>" + escaped(name) + "</string>";
    static constexpr std::string_view rowStart = "\n\t<dict>\n";
    static constexpr std::string_view rowEnd = "\n\t</dict>\n";
    // Looked for with the name, from the array's start: what a parser would read otherwise than as
    // rows (the end of the array, after which nothing is the table's; an array inside a row, whose
    // dictionaries look like rows; a comment, CDATA section or processing instruction, which may
    // hold what looks like a row), and the key.
    enum { Name, ArrayTag, Markup, Instruction, Key };
    const std::string_view lookedFor[] = { needle, "array>", "<!", "<?", key };
    const std::span<const std::string_view> needles(lookedFor, key.empty() ? Key : Key + 1);
    for (auto hit = ByteSearch::findFirstOf(bytes, needles, openingEnd); hit.at != std::string_view::npos;
         hit = ByteSearch::findFirstOf(bytes, needles, hit.at + 1)) {
        if (hit.which == Key)
            return Answer::HoldsKey;
        if (hit.which != Name)
            return Answer::Unsure;
        const size_t at = hit.at;
        const size_t start = bytes.rfind(rowStart, at);
        const size_t end = find(bytes, rowEnd, at);
        if (start == std::string_view::npos || start + 1 < openingEnd || end == std::string_view::npos)
            return Answer::Unsure;
        // The row follows the array's start or another row (sharing its first "\n" with them).
        if (start + 1 != openingEnd && bytes.substr(start + 1 - rowEnd.size(), rowEnd.size()) != rowEnd)
            return Answer::Unsure;
        // The row's lines, each ending in "\n".
        const size_t first = start + rowStart.size();
        const auto row = parseRow(bytes.substr(first, end + 1 - first));
        if (!row)
            return Answer::Unsure;
        const auto column = row->find("templateColumn");
        if (column == row->end() || column->second.kind != Kind::Text || column->second.text != name)
            continue;
        if (flagIsTrue(*row, "active") && flagIsTrue(*row, "enableColumn") && isPlainFileName(column->second.text)) {
            *rowAt = at;
            return Answer::Offered;
        }
    }
    return Answer::Unsure;
}

} // namespace

std::optional<bool> offersExactly(std::string_view bytes, std::string_view name)
{
    size_t rowAt = 0;
    return lookUp(bytes, name, {}, &rowAt) == Answer::Offered ? std::optional<bool>(true) : std::nullopt;
}

bool offersExactlyWithoutKey(std::string_view bytes, std::string_view name, std::string_view key)
{
    size_t rowAt = 0;
    // (The bytes before the row are looked through with the name.)
    return lookUp(bytes, name, key, &rowAt) == Answer::Offered && !mayHoldKey(bytes.substr(rowAt), key);
}

bool mayHoldKey(std::string_view bytes, std::string_view key)
{
    return find(bytes, key) != std::string_view::npos;
}

} // namespace Posix::TableBytes
