#pragma once
// Hex fixtures: "0C 00 EC BC" -> bytes; blanks and line breaks are ignored.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

inline base::Bytes fromHex(std::string_view hex) {
    base::Bytes out;
    int hi = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}
