/*
 * Converts RTF text bytes from a Windows code page to UTF-8. codePageOfCharset turns a \fcharsetN
 * into a code page. CodePageDecoder::decode handles several cases itself: pure ASCII, UTF-8, the
 * Symbol font, and 1252 or 0. For any other code page it asks converter, which opens an ICU
 * converter once per code page and keeps it, or keeps null, for the decoder's lifetime. A code
 * page ICU cannot open, or a conversion that fails, is read as 1252, so the output is still UTF-8.
 */
#include "platform/rtf/code_page.h"

#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "platform/base/text.h"

namespace rtf {

int codePageOfCharset(int charset) {
    switch (charset) {
    case 2: return kSymbolCodePage;
    case 77: return 10000;  // Mac Roman
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Hangul
    case 130: return 1361;  // Johab
    case 134: return 936;   // GB2312
    case 136: return 950;   // Big5
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern European
    case 254: return 437;   // PC 437
    case 255: return 437;   // OEM
    default: return 0;      // 0 ANSI, 1 default and the rest: the document's code page
    }
}

void CodePageDecoder::Close::operator()(UConverter* c) const { ucnv_close(c); }

CodePageDecoder::CodePageDecoder() = default;
CodePageDecoder::~CodePageDecoder() = default;

// Null is cached as well, so a code page ICU does not know is looked up by name only once. After
// that every call returns null at once and decode reads the bytes as 1252.
UConverter* CodePageDecoder::converter(int codePage) {
    auto it = converters_.find(codePage);
    if (it != converters_.end()) return it->second.get();
    UConverter* found = nullptr;
    const std::string number = std::to_string(codePage);
    // ICU spellings are tried in order, and the first that opens wins. For code page 950 that is
    // "windows-950", then "cp950", then "ibm-950". Code page 10000 tries "macintosh" before all of
    // them.
    std::vector<std::string> names = {"windows-" + number, "cp" + number, "ibm-" + number};
    if (codePage == 10000) names.insert(names.begin(), "macintosh");
    for (const std::string& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        found = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status) && found) break;
        found = nullptr;
    }
    converters_.emplace(codePage, std::unique_ptr<UConverter, Close>(found));
    return found;
}

void CodePageDecoder::decode(std::string_view bytes, int codePage, std::string& out) {
    bool ascii = true;
    // A run whose bytes are all below 0x80 is copied as it is, whatever the code page, and skips
    // every converter.
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (ascii) {
        out.append(bytes);
        return;
    }
    if (codePage == 65001) {
        out += base::sanitizeUtf8(bytes);
        return;
    }
    if (codePage == kSymbolCodePage) {
        // The Symbol font's bullet, the one character of it that mail bodies use (list
        // bullets); its Greek and mathematical letters are left to 1252 like the rest.
        for (char c : bytes) {
            if (uint8_t(c) == 0xB7) {
                out += "\xE2\x80\xA2";
            } else {
                out += base::cp1252ToUtf8(std::string_view(&c, 1));
            }
        }
        return;
    }
    // Code page 0, which means the document's code page, and 1252 never reach ICU.
    UConverter* conv = codePage == 1252 || codePage == 0 ? nullptr : converter(codePage);
    if (!conv) {
        out += base::cp1252ToUtf8(bytes);
        return;
    }
    // Converters are reused from the cache, so any shift state left by the previous run is cleared
    // first.
    ucnv_reset(conv);
    // Leaves room for two UTF-16 units per input byte plus two. For example, 3 bytes give 8 units.
    std::u16string units(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(units.data()),
                                    int32_t(units.size()), bytes.data(), int32_t(bytes.size()),
                                    &status);
    // The whole run falls back to 1252, including an overflow of the buffer, so nothing is lost
    // and the output stays UTF-8.
    if (U_FAILURE(status)) {
        out += base::cp1252ToUtf8(bytes);
        return;
    }
    // n is the count of UTF-16 units ICU wrote; the unused tail of the buffer is cut off.
    units.resize(size_t(n));
    out += base::utf16ToUtf8(units);
}

}  // namespace rtf
