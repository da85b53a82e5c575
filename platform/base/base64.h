#pragma once
// Base64 (RFC 4648 section 4) as mail writers lay it out in a body part (RFC 2045 section 6.8):
// alphabet characters in groups of four, lines broken by CR LF (blanks and tabs allowed between
// groups), "=" padding only at the end. Anything else is refused here, so that a lenient decoder
// can take it; for the text this one takes, both give the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

// The ways of decoding this processor offers: the scalar one always, AVX2 (32 characters a
// step) where the processor has it. All give the same result.
enum class Base64Form { Scalar, Avx2 };
const std::vector<Base64Form>& base64Forms();

// Room the output needs beyond the decoded bytes: the AVX2 form writes 32 bytes a step and
// keeps 24 of them.
constexpr size_t kBase64Slack = 32;
inline size_t base64DecodeRoom(size_t textSize) { return textSize / 4 * 3 + kBase64Slack; }

// Decodes `text` into `out`, which has room for base64DecodeRoom(text.size()) bytes: the
// number of bytes decoded, or nothing when `text` is not strict base64 (then `out` holds
// anything). The best form of this processor unless one is named.
std::optional<size_t> decodeStrictBase64(std::string_view text, uint8_t* out);
std::optional<size_t> decodeStrictBase64(std::string_view text, uint8_t* out, Base64Form form);

// Whether every character of `text` is an alphabet character or "=" (a line of base64 without
// its line break). 32 characters a step where the processor has AVX2.
bool isBase64Text(std::string_view text);

}  // namespace base
