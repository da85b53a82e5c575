/*
 * Splits RTF into tokens by moving pos_ forward through the input. next() picks the token kind
 * from the current character, and a backslash hands off to controlWord() or controlSymbol(), both
 * of which continue from the same pos_. The tokens returned by successive calls lie end to end,
 * apart from dropped line ends and malformed escapes. An End token means the input is used up.
 */
#include "platform/rtf/tokenizer.h"

#include <algorithm>

namespace rtf {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex character, which controlSymbol() treats as a malformed \'.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Token Tokenizer::next() {
    while (pos_ < s_.size()) {
        const char c = s_[pos_];
        switch (c) {
        case '{': ++pos_; return {TokenType::GroupStart, {}};
        case '}': ++pos_; return {TokenType::GroupEnd, {}};
        case '\\': {
            ++pos_;
            // A backslash as the last character ends the input.
            if (pos_ >= s_.size()) return {};
            if (isLetter(s_[pos_])) return controlWord();
            Token t = controlSymbol();
            if (t.type != TokenType::End) return t;
            // If the escape was cut short, pos_ is now at the end; if its hex was bad, the
            // characters after the quote are read as text.
            continue;  // a malformed \' is dropped
        }
        case '\r':
        case '\n': ++pos_; continue;  // line ends in RTF source are not text
        default: {
            const size_t start = pos_;
            while (pos_ < s_.size()) {
                const char d = s_[pos_];
                // A text run stops at any character that starts another token or is a line end.
                if (d == '{' || d == '}' || d == '\\' || d == '\r' || d == '\n') break;
                ++pos_;
            }
            return {TokenType::Text, s_.substr(start, pos_ - start)};
        }
        }
    }
    return {};
}

Token Tokenizer::controlWord() {
    Token t{TokenType::ControlWord, {}};
    const size_t start = pos_;
    while (pos_ < s_.size() && isLetter(s_[pos_])) ++pos_;
    t.word = s_.substr(start, pos_ - start);

    // A '-' is taken as a sign only when a digit follows it; otherwise it stays in the input.
    const bool negative = pos_ + 1 < s_.size() && s_[pos_] == '-' && isDigit(s_[pos_ + 1]);
    if (negative) ++pos_;
    if (pos_ < s_.size() && isDigit(s_[pos_])) {
        int64_t value = 0;
        for (; pos_ < s_.size() && isDigit(s_[pos_]); ++pos_) {
            // Accumulation stops once the value passes INT32_MAX, so int64_t cannot overflow, and
            // the clamp then gives INT32_MAX or INT32_MIN.
            if (value <= INT32_MAX) value = value * 10 + (s_[pos_] - '0');
        }
        if (negative) value = -value;
        t.hasParameter = true;
        t.parameter = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;  // the delimiting space belongs to the word

    if (t.word == "bin") {
        // A missing, zero or negative parameter takes no bytes.
        const size_t length = t.hasParameter && t.parameter > 0 ? size_t(t.parameter) : 0;
        const size_t take = length < s_.size() - pos_ ? length : s_.size() - pos_;
        Token data{TokenType::Binary, s_.substr(pos_, take)};
        pos_ += take;
        return data;
    }
    return t;
}

Token Tokenizer::controlSymbol() {
    const char c = s_[pos_++];
    switch (c) {
    case '\\':
    case '{':
    case '}': return {TokenType::Text, s_.substr(pos_ - 1, 1)};
    case '\'': {
        if (s_.size() - pos_ < 2) {
            pos_ = s_.size();
            return {};
        }
        const int hi = hexValue(s_[pos_]);
        const int lo = hexValue(s_[pos_ + 1]);
        if (hi < 0 || lo < 0) return {};
        pos_ += 2;
        Token t{TokenType::HexByte, {}};
        // For example, \'e9 gives 14 << 4 | 9, which is 0xE9.
        t.byte = uint8_t(hi << 4 | lo);
        return t;
    }
    default: return {TokenType::ControlSymbol, s_.substr(pos_ - 1, 1)};
    }
}

}  // namespace rtf
