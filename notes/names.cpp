#include "notes/names.h"

namespace notes {

namespace {

bool isCanonical(std::string_view text) {
    return text.starts_with("CN=") && text.find("/O=") != std::string_view::npos;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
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

std::string commonName(std::string_view text) {
    if (!isCanonical(text)) return std::string(text);
    return std::string(text.substr(3, text.find("/O=") - 3));
}

std::string orgName(std::string_view text) {
    if (!isCanonical(text)) return std::string(text);
    std::string out(text);
    replaceAll(out, "CN=", "");
    replaceAll(out, "/O=", "/");
    return out;
}

// The original cut a part as long as the position of ">" counted from the start of the text,
// beginning at "<": a name with text after its address ("Bob <b@x.org>;Carl <c@y.org>") came
// out as "<b@x.org>;Ca", and "<b@x.org> Bob" lost its ">". The cut now ends at the ">".
std::string addressForm(std::string_view text) {
    if (isCanonical(text)) return orgName(text);
    size_t lt = text.find('<'), gt = text.find('>');
    if (gt == std::string_view::npos) return std::string(text);
    if (lt == std::string_view::npos) return std::string(text.substr(0, gt));
    if (gt > lt) return std::string(text.substr(lt, gt - lt + 1));
    return std::string(text);
}

}  // namespace notes
