#include "platform/base/html_text.h"

#include <cctype>
#include <cstdint>

#include "platform/base/text.h"

namespace base {

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// HTML 4 entities a mail body commonly holds; others stay as written.
char32_t namedEntity(std::string_view name) {
    static const struct {
        const char* name;
        char32_t cp;
    } kEntities[] = {{"amp", U'&'},     {"lt", U'<'},       {"gt", U'>'},      {"quot", U'"'},
                     {"apos", U'\''},   {"nbsp", 0xA0},     {"copy", 0xA9},    {"reg", 0xAE},
                     {"euro", 0x20AC},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                     {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
                     {"auml", 0xE4},    {"ouml", 0xF6},     {"uuml", 0xFC},    {"Auml", 0xC4},
                     {"Ouml", 0xD6},    {"Uuml", 0xDC},     {"szlig", 0xDF},   {"eacute", 0xE9},
                     {"egrave", 0xE8},  {"agrave", 0xE0},   {"ccedil", 0xE7},  {"bull", 0x2022}};
    for (const auto& e : kEntities)
        if (name == e.name) return e.cp;
    return 0;
}

// The longest reference taken: "&" and ";" around a name or number of up to nine characters.
constexpr size_t kMaxReference = 11;

// A character reference at `pos` ("&amp;", "&#233;", "&#xE9;"): its code point, with `pos`
// moved past it; 0 when there is none. The ';' is looked for only as far as a reference
// reaches, so that a body full of '&' without one ("R&D ...") is read once, not once per '&'.
char32_t characterReference(std::string_view html, size_t& pos) {
    size_t semi = html.substr(pos, kMaxReference).find(';');
    if (semi == std::string_view::npos) return 0;
    semi += pos;
    std::string_view name = html.substr(pos + 1, semi - pos - 1);
    char32_t cp = 0;
    if (!name.empty() && name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        uint32_t v = 0;
        for (char c : digits) {
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
            if (d < 0 || v > 0x10FFFF) return 0;
            v = v * (hex ? 16 : 10) + uint32_t(d);
        }
        if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
        cp = v;
    } else {
        cp = namedEntity(name);
    }
    if (cp) pos = semi + 1;
    return cp;
}

// How an element breaks the text around it: a blank line for paragraphs, headings, lists,
// tables and quotes (their margins), a line break for other blocks, a blank for table cells.
enum class Break { None, Space, Line, Paragraph };
Break breakOf(const std::string& tag) {
    static const char* const kParagraphs[] = {"p",  "h1", "h2", "h3",    "h4",         "h5",
                                              "h6", "ul", "ol", "table", "blockquote", "pre"};
    static const char* const kLines[] = {"div", "tr", "li", "hr", "dt", "dd"};
    for (const char* t : kParagraphs)
        if (tag == t) return Break::Paragraph;
    for (const char* t : kLines)
        if (tag == t) return Break::Line;
    return tag == "td" || tag == "th" ? Break::Space : Break::None;
}

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string htmlToText(std::string_view input) {
    const std::string html = isValidUtf8(input) ? std::string(input) : cp1252ToUtf8(input);
    std::string out;
    bool space = false;  // white space seen since the last text
    auto lineBreak = [&] {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += "\r\n";
        space = false;
    };
    auto put = [&](std::string_view text) {
        if (space && !out.empty() && out.back() != '\n') out += ' ';
        space = false;
        out += text;
    };
    std::string skipUntil;  // the closing tag of script, style, head or title
    size_t pos = 0;
    while (pos < html.size()) {
        char c = html[pos];
        if (c == '<') {
            if (html.compare(pos, 4, "<!--") == 0) {
                size_t end = html.find("-->", pos + 4);
                pos = end == std::string::npos ? html.size() : end + 3;
                continue;
            }
            size_t end = html.find('>', pos);
            if (end == std::string::npos) break;
            std::string_view tag(html.data() + pos + 1, end - pos - 1);
            pos = end + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.remove_prefix(1);
            size_t nameEnd = 0;
            while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd])))
                ++nameEnd;
            std::string name = lowerAscii(tag.substr(0, nameEnd));
            if (!skipUntil.empty()) {
                if (closing && name == skipUntil) skipUntil.clear();
                continue;
            }
            if (!closing &&
                (name == "script" || name == "style" || name == "head" || name == "title")) {
                if (tag.empty() || tag.back() != '/') skipUntil = name;
                continue;
            }
            if (name == "br") {
                lineBreak();
                continue;
            }
            Break b = breakOf(name);
            if (b == Break::Space) space = true;
            if ((b == Break::Line || b == Break::Paragraph) && !out.empty()) {
                if (!endsWith(out, "\r\n")) lineBreak();
                if (b == Break::Paragraph && !endsWith(out, "\r\n\r\n")) lineBreak();
            }
            continue;
        }
        if (!skipUntil.empty()) {
            ++pos;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            space = true;
            ++pos;
            continue;
        }
        if (c == '&') {
            size_t at = pos;
            if (char32_t cp = characterReference(html, at)) {
                std::string decoded;
                appendUtf8(decoded, cp == 0xA0 ? U' ' : cp);
                put(decoded);
                pos = at;
                continue;
            }
        }
        size_t end = html.find_first_of("<& \t\r\n\f", pos + 1);
        if (end == std::string::npos) end = html.size();
        put(std::string_view(html).substr(pos, end - pos));
        pos = end;
    }
    // Trailing blanks and line breaks say nothing; several empty lines in a row become one.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    std::string squeezed;
    int breaks = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "\r\n") == 0) {
            if (++breaks <= 2) squeezed += "\r\n";
            ++i;
            continue;
        }
        breaks = 0;
        squeezed += out[i];
    }
    size_t start = squeezed.find_first_not_of("\r\n");
    return start == std::string::npos ? std::string() : squeezed.substr(start);
}

}  // namespace base
