#include "platform/base/mime_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/base/text.h"

namespace base {

namespace {

// The line at `at` without its line break ("\r\n" or "\n"), and where the next one starts.
std::string_view lineAt(std::string_view text, size_t at, size_t& next) {
    size_t end = text.find('\n', at);
    next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    return text.substr(at, end - at);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A header field line: a field name of printable characters other than ':', blanks allowed
// only before the colon (as GMime reads them).
bool isHeaderField(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
    if (i == 0) return false;
    while (i < line.size() && isBlank(line[i])) ++i;
    return i < line.size() && line[i] == ':';
}

// RFC 2045 token characters: printable ASCII but blanks and tspecials.
bool isTokenChar(char c) {
    static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
    return c > ' ' && c < 0x7F && kSpecials.find(c) == std::string_view::npos;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string mimeHeader(std::string_view headers, std::string_view name) {
    size_t next = 0;
    for (size_t at = 0; at < headers.size(); at = next) {
        std::string_view line = lineAt(headers, at, next);
        if (line.empty()) break;  // the end of the header block
        if (line.size() <= name.size() || !startsWithNoCase(line, name)) continue;
        size_t colon = name.size();
        while (colon < line.size() && isBlank(line[colon])) ++colon;
        if (colon == line.size() || line[colon] != ':') continue;
        std::string value(line.substr(colon + 1));
        while (next < headers.size() && isBlank(headers[next])) {
            size_t after = 0;
            value += lineAt(headers, next, after);
            next = after;
        }
        return value;
    }
    return {};
}

std::string mimeParameter(std::string_view value, std::string_view name) {
    std::string lower(value);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        bool parameterStart = at > 0 && (lower[at - 1] == ';' || isBlank(lower[at - 1]));
        size_t eq = lower.find_first_not_of(" \t", at + name.size());
        if (!parameterStart || eq == std::string::npos || lower[eq] != '=') continue;
        size_t v = value.find_first_not_of(" \t", eq + 1);
        if (v == std::string_view::npos) return {};
        if (value[v] == '"') {
            size_t close = value.find('"', v + 1);
            return close == std::string_view::npos
                       ? std::string()
                       : std::string(value.substr(v + 1, close - v - 1));
        }
        size_t end = value.find_first_of("; \t", v);
        return std::string(value.substr(v, end == std::string_view::npos ? end : end - v));
    }
    return {};
}

std::string multipartBoundary(std::string_view contentType) {
    std::string_view type = trimmed(contentType);
    if (!startsWithNoCase(type, "multipart/")) return {};
    return mimeParameter(type, "boundary");
}

bool isValidMimeType(std::string_view contentType) {
    std::string_view s = contentType;
    auto skipBlanks = [&] {
        while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
            s.remove_prefix(1);
    };
    auto token = [&] {
        size_t n = 0;
        while (n < s.size() && isTokenChar(s[n])) ++n;
        s.remove_prefix(n);
        return n > 0;
    };
    skipBlanks();
    if (!token()) return false;
    skipBlanks();
    if (s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    skipBlanks();
    return token();
}

namespace {

// Where a header block begins after the delimiter-like line at `at` (the next line, or for a
// message/rfc822 part the first line of its content) and starts with a line that a parser
// would take for damaged headers: that place, else npos.
size_t headerlessAt(std::string_view text, size_t at) {
    size_t next = 0;
    lineAt(text, at, next);
    if (next >= text.size() || text[next - 1] != '\n') return std::string_view::npos;
    auto readsAsText = [](std::string_view line) {
        return !line.empty() && line.substr(0, 2) != "--" && !isHeaderField(line);
    };
    size_t after = 0;
    std::string_view first = lineAt(text, next, after);
    if (readsAsText(first)) return next;
    if (first.empty()) return std::string_view::npos;
    // The part's headers, as far as a header block reaches: an embedded message whose text
    // starts without headers of its own.
    bool message = false;
    size_t line = next;
    for (int n = 0; n < 100 && line < text.size(); ++n) {
        std::string_view header = lineAt(text, line, after);
        if (header.empty()) {
            if (!message || after >= text.size()) return std::string_view::npos;
            size_t unused = 0;
            return readsAsText(lineAt(text, after, unused)) ? after : std::string_view::npos;
        }
        if (startsWithNoCase(header, "content-type")) {
            std::string value = mimeHeader(header, "content-type");
            message = startsWithNoCase(trimmed(value), "message/rfc822");
        }
        line = after;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> withHeaderlessPartsOpened(std::string_view text) {
    // Delimiter-like lines and where the empty line would go after each.
    std::vector<std::pair<size_t, size_t>> suspects;
    size_t next = 0;
    for (size_t at = 0; at < text.size(); at = next) {
        size_t end = text.find('\n', at);
        next = end == std::string_view::npos ? text.size() : end + 1;
        if (text.compare(at, 2, "--") != 0) continue;
        if (size_t place = headerlessAt(text, at); place != std::string_view::npos)
            suspects.emplace_back(at, place);
    }
    if (suspects.empty()) return std::nullopt;

    // Only delimiters of boundaries that the text declares are taken as such.
    std::vector<std::string> delimiters;
    for (size_t at = 0; at < text.size(); at = next) {
        std::string_view line = lineAt(text, at, next);
        if (!startsWithNoCase(line, "content-type")) continue;
        std::string boundary = multipartBoundary(mimeHeader(text.substr(at), "content-type"));
        if (!boundary.empty()) delimiters.push_back("--" + boundary);
    }
    std::string out;
    size_t copied = 0;
    for (auto [start, place] : suspects) {
        size_t lineEnd = 0;
        std::string_view line = lineAt(text, start, lineEnd);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        if (place < copied ||
            std::find(delimiters.begin(), delimiters.end(), line) == delimiters.end())
            continue;
        out.append(text.substr(copied, place - copied));
        out += lineEnd >= 2 && text[lineEnd - 2] == '\r' ? "\r\n" : "\n";
        copied = place;
    }
    if (copied == 0) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

}  // namespace base
