#include "platform/base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace base {
namespace {

std::optional<std::string> decoded(std::string_view text, Base64Form form) {
    std::string out(base64DecodeRoom(text.size()), '\0');
    std::optional<size_t> size =
        decodeStrictBase64(text, reinterpret_cast<uint8_t*>(out.data()), form);
    if (!size) return std::nullopt;
    out.resize(*size);
    return out;
}

// Base64 of `bytes` with a CR LF after every `line` characters.
std::string encoded(const std::string& bytes, size_t line) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string all;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        all += digits[v >> 18 & 63];
        all += digits[v >> 12 & 63];
        all += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        all += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    std::string out;
    for (size_t i = 0; i < all.size(); i += line) out += all.substr(i, line) + "\r\n";
    return out;
}

TEST(Base64, StrictFormsOnlyInEveryForm) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> bytes;
    };
    const std::string block = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY";  // 32 digits: "ABC...X"
    for (Base64Form form : base64Forms()) {
        SCOPED_TRACE(int(form));
        for (const Case& c : std::initializer_list<Case>{
                 {"empty", "", ""},
                 {"one group", "QUJD", "ABC"},
                 {"one pad", "QUJDRA==", "ABCD"},
                 {"two pads", "QUJDREU=", "ABCDE"},
                 {"blanks, tabs and breaks between digits", "QU JD\r\n\tREVG\r\n", "ABCDEF"},
                 {"a block", block, "ABCDEFGHIJKLMNOPQRSTUVWX"},
                 {"a block and padding", block + "QQ==\r\n", "ABCDEFGHIJKLMNOPQRSTUVWXA"},
                 {"a character that is no digit", "QUJD*REVG", std::nullopt},
                 {"no digit inside a block", block.substr(0, 20) + "-" + block.substr(21),
                  std::nullopt},
                 {"an 8-bit character inside a block", block.substr(0, 31) + "\xC3",
                  std::nullopt},
                 {"a group cut short", "QUJDRE", std::nullopt},
                 {"a pad too few", "QUJDRA=", std::nullopt},
                 {"padding after one digit", "Q===", std::nullopt},
                 {"digits after the padding", "QQ==QUJD", std::nullopt},
                 {"digits after the padding of a block", block + "QQ==" + block, std::nullopt},
                 {"padding inside a block", block.substr(0, 10) + "==" + block.substr(12),
                  std::nullopt},
             }) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.bytes, decoded(c.text, form));
        }
    }
}

// Random bytes at every length to 300, in lines of every length that mail writers use and some
// that split groups and blocks, with and without the last line break, each whole and with one
// character damaged at a random place: every form gives the bytes back, and refuses the
// damaged text.
TEST(Base64, RandomTextsRoundTripAndDamageIsRefused) {
    std::mt19937 random(7);
    const std::string damage[] = {"*", "-", "\x80", "\xFF", std::string(1, '\0'),
                                  ":", "[", "`", "{", "@"};
    for (size_t line : {76, 64, 72, 4, 33, 100000}) {
        for (size_t size = 0; size <= 300; ++size) {
            std::string bytes;
            for (size_t i = 0; i < size; ++i) bytes += char(random());
            std::string text = encoded(bytes, line);
            if (size % 2 == 1) text.resize(text.size() - 2);  // and without the last line break
            std::string broken = text;
            if (!text.empty()) {
                size_t at = random() % text.size();
                broken.replace(at, 1, damage[random() % std::size(damage)]);
            }
            for (Base64Form form : base64Forms()) {
                SCOPED_TRACE(std::to_string(line) + " " + std::to_string(size) + " form " +
                             std::to_string(int(form)));
                EXPECT_EQ(bytes, decoded(text, form));
                if (!text.empty()) {
                    EXPECT_EQ(std::nullopt, decoded(broken, form)) << broken;
                }
            }
        }
    }
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// A line of digits and "=" at every length to 130, and the same line with one character that
// is neither at every place (the AVX2 check takes 32 characters a step and the last step
// overlapping, the rest goes one by one).
TEST(Base64, LinesOfDigitsOrPaddingOnly) {
    const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const char others[] = {'\r', '\n', ' ', '-', '*', ':', '@', '[', '`', '{', '\0', '\x80', '\xFF'};
    std::mt19937 random(3);
    for (size_t size = 0; size <= 130; ++size) {
        std::string line;
        for (size_t i = 0; i < size; ++i) line += digits[random() % digits.size()];
        SCOPED_TRACE(line);
        EXPECT_TRUE(isBase64Text(line));
        for (size_t at = 0; at < size; ++at) {
            std::string bad = line;
            bad[at] = others[random() % std::size(others)];
            EXPECT_FALSE(isBase64Text(bad)) << at;
        }
    }
}

}  // namespace
}  // namespace base
