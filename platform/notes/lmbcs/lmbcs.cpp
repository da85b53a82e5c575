#include "platform/notes/lmbcs/lmbcs.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/base/text.h"

namespace nsf {
namespace {

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// One converter per thread: ICU converters keep state and are not shareable, and opening one
// per call would cost more than converting a short item.
UConverter* converter() {
    thread_local Converter conv = [] {
        UErrorCode err = U_ZERO_ERROR;
        Converter c(ucnv_open("LMBCS-1", &err));
        if (U_FAILURE(err) || !c) throw std::runtime_error("ICU has no LMBCS-1 converter");
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        return c;
    }();
    return conv.get();
}

bool isPlainByte(unsigned char ch) {
    return ch < 0x80 && (ch >= 0x20 || ch == '\t' || ch == '\r' || ch == '\n');
}

}  // namespace

// Eight bytes at a time: a word passes at once when no byte has its high bit set and none is
// below 0x20; a word with a byte below 0x20 (line breaks, mostly) is looked at byte by byte.
bool isPlainAscii(std::string_view s) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL, kSpace = 0x2020202020202020ULL;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & kHigh) return false;
        if ((word - kSpace) & ~word & kHigh) {
            for (size_t k = i; k < i + 8; ++k)
                if (!isPlainByte(static_cast<unsigned char>(s[k]))) return false;
        }
    }
    for (; i < s.size(); ++i)
        if (!isPlainByte(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

std::optional<std::string> lmbcsToUtf8(std::string_view lmbcs, size_t* badOffset) {
    if (isPlainAscii(lmbcs)) return std::string(lmbcs);
    UConverter* conv = converter();
    ucnv_resetToUnicode(conv);
    std::u16string wide(lmbcs.size() + 1, u'\0');
    UChar* target = reinterpret_cast<UChar*>(wide.data());
    const char* source = lmbcs.data();
    UErrorCode err = U_ZERO_ERROR;
    std::vector<int32_t> offsets(wide.size());
    ucnv_toUnicode(conv, &target, target + wide.size(), &source, lmbcs.data() + lmbcs.size(),
                   offsets.data(), true, &err);
    size_t produced = target - reinterpret_cast<UChar*>(wide.data());
    auto fail = [&](size_t at) -> std::optional<std::string> {
        if (badOffset) *badOffset = at;
        return std::nullopt;
    };
    if (U_FAILURE(err)) {
        // ICU stops right after the bad sequence and keeps its bytes.
        char invalid[32];
        int8_t invalidLength = sizeof invalid;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(conv, invalid, &invalidLength, &ignored);
        size_t end = size_t(source - lmbcs.data());
        return fail(end >= size_t(invalidLength) ? end - invalidLength : 0);
    }
    wide.resize(produced);
    // Group 0x14 carries raw UTF-16 units; a lone surrogate there is not a character.
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return fail(size_t(offsets[i]));
        }
    }
    return base::utf16ToUtf8(wide);
}

std::optional<std::string> utf8ToLmbcs(std::string_view utf8) {
    if (isPlainAscii(utf8)) return std::string(utf8);
    if (!base::isValidUtf8(utf8)) return std::nullopt;
    std::u16string wide = base::utf8ToUtf16(utf8);
    UConverter* conv = converter();
    ucnv_resetFromUnicode(conv);
    // The widest LMBCS form of one UTF-16 unit is three bytes (group 0x14 and the unit).
    std::string out(wide.size() * 3 + 4, '\0');
    char* target = out.data();
    const UChar* source = reinterpret_cast<const UChar*>(wide.data());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(conv, &target, out.data() + out.size(), &source, source + wide.size(), nullptr,
                     true, &err);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(target - out.data());
    return out;
}

std::string lmbcsRawText(std::string_view lmbcs) {
    return base::cp1252ToUtf8(lmbcs);
}

}  // namespace nsf
