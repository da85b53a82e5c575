#pragma once
// Splits RTF into its tokens: group braces, control words with their optional parameter,
// control symbols, \'hh bytes, \bin data and runs of text. Microsoft RTF 1.9.1, "RTF Syntax".
#include <cstdint>
#include <string_view>

namespace rtf {

enum class TokenType {
    End,
    GroupStart,
    GroupEnd,
    ControlWord,    // `word` holds the letters, `parameter` the number if `hasParameter`
    ControlSymbol,  // `word` holds the one character after the backslash
    Text,           // `word` holds the characters; "\\", "\{" and "\}" arrive as text
    HexByte,        // \'hh: `byte`
    Binary,         // the data of \binN: `word`
};

struct Token {
    TokenType type = TokenType::End;
    std::string_view word;
    bool hasParameter = false;
    int32_t parameter = 0;
    uint8_t byte = 0;
};

// Never reads outside the input: a \bin length beyond the end takes what is there, a
// parameter beyond 32 bits is clamped, a dangling backslash ends the input.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view rtf) : s_(rtf) {}

    Token next();
    size_t position() const { return pos_; }

private:
    Token controlWord();
    Token controlSymbol();

    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace rtf
