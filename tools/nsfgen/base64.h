#pragma once
// Base64 (RFC 4648, standard alphabet, padded) for attachment bytes in nsfgen's JSON.
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace nsfgen {

std::string base64Encode(base::ByteView bytes);
// Whitespace is ignored; anything else outside the alphabet fails.
std::optional<base::Bytes> base64Decode(std::string_view text);

}  // namespace nsfgen
