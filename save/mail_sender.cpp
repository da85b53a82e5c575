#include "save/mail_sender.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cctype>
#include <optional>
#include <utility>

#include "notes/names.h"

namespace save {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Bytes in a charset that ICU knows, as UTF-8; nothing when the charset is unknown or the
// bytes are not valid in it.
std::optional<std::string> toUtf8(std::string_view charset, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(charset).c_str(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString text(bytes.data(), int32_t(bytes.size()), converter, status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<std::string> fromBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (c == '=') break;
        if (v < 0) return std::nullopt;
        bits = bits << 6 | uint32_t(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> fromQuotedPrintableWord(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            if (i + 2 >= text.size() || !std::isxdigit(uint8_t(text[i + 1])) ||
                !std::isxdigit(uint8_t(text[i + 2])))
                return std::nullopt;
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One RFC 2047 encoded word "=?charset?B|Q?text?=" at the start of `text`: its UTF-8 text and
// its length, or nothing when it is not one or cannot be decoded.
std::optional<std::pair<std::string, size_t>> encodedWordAt(std::string_view text) {
    if (!text.starts_with("=?")) return std::nullopt;
    size_t q1 = text.find('?', 2);
    if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?')
        return std::nullopt;
    size_t end = text.find("?=", q1 + 3);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view charset = text.substr(2, q1 - 2);
    charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
    char encoding = char(std::toupper(uint8_t(text[q1 + 1])));
    std::string_view payload = text.substr(q1 + 3, end - q1 - 3);
    std::optional<std::string> bytes = encoding == 'B'   ? fromBase64(payload)
                                       : encoding == 'Q' ? fromQuotedPrintableWord(payload)
                                                         : std::nullopt;
    if (!bytes || charset.empty()) return std::nullopt;
    std::optional<std::string> utf8 = toUtf8(charset, *bytes);
    if (!utf8) return std::nullopt;
    // The name is shown on one line: control characters that the word carried become blanks.
    for (char& c : *utf8)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    return std::pair{*utf8, end + 2};
}

// A phrase with its encoded words decoded. White space between two encoded words is dropped
// (RFC 2047 section 6.2); a word that cannot be decoded stays as written.
std::string decodedPhrase(std::string_view phrase) {
    std::string out, blanks;
    bool afterWord = false;
    for (size_t pos = 0; pos < phrase.size();) {
        if (auto word = encodedWordAt(phrase.substr(pos))) {
            if (!afterWord) out += blanks;
            out += word->first;
            blanks.clear();
            afterWord = true;
            pos += word->second;
        } else if (isBlank(phrase[pos])) {
            blanks += phrase[pos++];
        } else {
            out += blanks + phrase[pos++];
            blanks.clear();
            afterWord = false;
        }
    }
    return out + blanks;
}

// The "<" that opens the address of a mailbox "phrase <address>", or npos when the text is not
// one mailbox: no address at its end, an empty address, or a "<" or ">" outside quotes before
// it (a list of addresses).
size_t mailboxAngle(std::string_view text) {
    if (text.empty() || text.back() != '>') return std::string_view::npos;
    size_t open = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<' && open == std::string_view::npos) {
            open = i;
        } else if (c == '<' || c == '>') {
            return std::string_view::npos;
        }
    }
    if (quoted || open == std::string_view::npos) return std::string_view::npos;
    if (trimmed(text.substr(open + 1, text.size() - open - 2)).empty())
        return std::string_view::npos;
    return open;
}

}  // namespace

std::string unquotedPhrase(std::string_view phrase) {
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < phrase.size(); ++i) {
        char c = phrase[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < phrase.size()) {
            out += phrase[++i];
        } else {
            out += c;
        }
    }
    return out;
}

MailSender mailSender(std::string_view from) {
    std::string_view text = trimmed(from);
    bool canonical = text.starts_with("CN=") && text.find("/O=") != std::string_view::npos;
    size_t open = canonical ? std::string_view::npos : mailboxAngle(text);
    if (open == std::string_view::npos) return {notes::commonName(from), notes::addressForm(from)};
    MailSender sender;
    sender.address = trimmed(text.substr(open + 1, text.size() - open - 2));
    sender.name = trimmed(decodedPhrase(unquotedPhrase(trimmed(text.substr(0, open)))));
    if (sender.name.empty()) sender.name = sender.address;
    return sender;
}

}  // namespace save
