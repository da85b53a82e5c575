#include "notes/names.h"

#include <array>

namespace notes {

namespace {

bool isCanonical(std::string_view text) {
    return text.starts_with("CN=") && text.find("/O=") != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The labels of a hierarchical name's components: common name, up to four organisational
// units, organisation and country code ("CN=Ann Lee/OU=Sales/OU=East/O=Acme/C=DE").
std::string_view withoutLabel(std::string_view component) {
    static constexpr std::array<std::string_view, 4> kLabels = {"CN=", "OU=", "O=", "C="};
    for (std::string_view label : kLabels)
        if (component.starts_with(label)) return component.substr(label.size());
    return component;
}

// One value of a name list in its abbreviated form: every component without its label.
std::string abbreviated(std::string_view name) {
    if (!isCanonical(name)) return std::string(name);
    std::string out;
    for (size_t start = 0;;) {
        size_t slash = name.find('/', start);
        out += withoutLabel(name.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string addressOfOne(std::string_view text) {
    if (isCanonical(text)) return abbreviated(text);
    size_t lt = text.find('<'), gt = text.find('>');
    if (gt == std::string_view::npos) return std::string(text);
    if (lt == std::string_view::npos) return std::string(text.substr(0, gt));
    if (gt > lt) return std::string(text.substr(lt, gt - lt + 1));
    return std::string(text);
}

// Applies `form` to every value of a list joined by ";" (as readText joins a text list), each
// value trimmed of blanks; empty values are dropped.
template <class Form>
std::string perValue(std::string_view list, Form form) {
    if (list.find(';') == std::string_view::npos) return form(trimmed(list));
    std::string out;
    for (size_t start = 0; start <= list.size();) {
        size_t semi = list.find(';', start);
        if (semi == std::string_view::npos) semi = list.size();
        std::string_view value = trimmed(list.substr(start, semi - start));
        if (!value.empty()) {
            if (!out.empty()) out += ';';
            out += form(value);
        }
        start = semi + 1;
    }
    return out;
}

}  // namespace

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t' || c == '\r' || c == '\n') {
            out += ' ';
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x81') {
            out += ' ';  // U+0081
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The original cut at the first "/O=", which comes after any "/OU=": "CN=Dieter
// Novak/OU=Sales/O=Acme" gave "Dieter Novak/OU=Sales". The common name is the CN component.
std::string commonName(std::string_view text) {
    if (!isCanonical(text)) return std::string(text);
    std::string_view rest = text.substr(3);
    return std::string(rest.substr(0, rest.find('/')));
}

// The original removed "CN=" and replaced "/O=" only, and only when the whole list began with
// a canonical name: units kept their "OU=", and later names of a list kept every label.
std::string orgName(std::string_view text) {
    return perValue(text, abbreviated);
}

// The original cut a part as long as the position of ">" counted from the start of the text,
// beginning at "<": a name with text after its address ("Bob <b@x.org>;Carl <c@y.org>") came
// out as "<b@x.org>;Ca", and "<b@x.org> Bob" lost its ">". The cut now ends at the ">". It
// also looked at the whole list, so that a list of attendees kept one address; every value is
// now a person of its own.
std::string addressForm(std::string_view text) {
    return perValue(text, addressOfOne);
}

}  // namespace notes
