/*
 * Checks the RTF tokenizer by turning each token stream into one compact line and comparing it
 * with the expected line, case by case. The helper pulls tokens from Tokenizer::next until the End
 * token and writes one short notation per token. The cases cover parameters and their limits, the
 * blank that ends a control word, hex escapes, escaped braces and backslash, line breaks, control
 * symbols, binary runs and input that ends inside an escape.
 */
#include "platform/rtf/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

using namespace rtf;

namespace {

// The tokens of `rtf`, one short notation each, separated by blanks.
std::string tokens(std::string_view rtf) {
    // The loop stops at the first End token, so End never shows in the output.
    Tokenizer t(rtf);
    std::string out;
    for (Token k = t.next(); k.type != TokenType::End; k = t.next()) {
        // Blanks go only between tokens, so a Text token that starts with a blank shows as "text:
        // two".
        if (!out.empty()) out += ' ';
        switch (k.type) {
        case TokenType::GroupStart: out += '{'; break;
        case TokenType::GroupEnd: out += '}'; break;
        case TokenType::ControlWord:
            out += '\\' + std::string(k.word);
            // The number is printed only when the token has one, so "\\b" and "\\b0" come out
            // different.
            if (k.hasParameter) out += std::to_string(k.parameter);
            break;
        case TokenType::ControlSymbol: out += "sym:" + std::string(k.word); break;
        case TokenType::Text: out += "text:" + std::string(k.word); break;
        case TokenType::HexByte: {
            char hex[3];
            // The hex is always printed in lowercase, so "\\'E9" and "\\'e9" both give hex:e9.
            std::snprintf(hex, sizeof hex, "%02x", k.byte);
            out += std::string("hex:") + hex;
            break;
        }
        // A Binary token's word holds its raw bytes, braces included.
        case TokenType::Binary: out += "bin:" + std::string(k.word); break;
        case TokenType::End: break;
        }
    }
    return out;
}

}  // namespace

// The expected lines show these rules. A number that is too large is clamped to the int limits:
// 99999999999999 becomes 2147483647 and -99999999999 becomes -2147483648. CR and LF between text
// are dropped. A \\bin count larger than the bytes left takes only what remains, and a negative
// count takes none. An escape cut off at the end of the input gives no token.
TEST(Tokenizer, SplitsRtfIntoTokens) {
    struct Case { const char* rtf; const char* tokens; };
    for (const Case& c : std::initializer_list<Case>{
             {"{\\rtf1\\ansi hello}", "{ \\rtf1 \\ansi text:hello }"},
             {"\\b0\\i-1 x", "\\b0 \\i-1 text:x"},
             {"\\par  two", "\\par text: two"},  // only one blank delimits the word
             {"\\b-x", "\\b text:-x"},           // a '-' without digits is text
             {"\\fs99999999999999 ", "\\fs2147483647"},
             {"\\u-99999999999 ", "\\u-2147483648"},
             {"\\'e9\\'E9", "hex:e9 hex:e9"},
             {"\\'g1", "text:g1"},
             {"\\\\\\{\\}", "text:\\ text:{ text:}"},
             {"a\r\nb", "text:a text:b"},
             {"\\*\\fldinst", "sym:* \\fldinst"},
             {"\\~\\-\\_", "sym:~ sym:- sym:_"},
             {"\\\nx", "sym:\n text:x"},
             {"\\bin3 a{}b", "bin:a{} text:b"},
             {"\\bin99999999 abc", "bin:abc"},
             {"\\bin-5 abc", "bin: text:abc"},
             {"\\bin", "bin:"},
             {"x\\", "text:x"},
             {"x\\'", "text:x"},
             {"x\\'e", "text:x"},
         }) {
        // All cases run in one test, so the input is attached to any failure to show which case
        // broke.
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(c.tokens, tokens(c.rtf));
    }
}
