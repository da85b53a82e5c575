#include "platform/notes/cd/lmbcs.h"

#include <unicode/ucnv.h>

#include <memory>
#include <stdexcept>

#include "platform/base/text.h"

namespace cd::detail {

namespace {

// These bytes stand for themselves in LMBCS and in UTF-8; every other byte either starts a
// group sequence (0x01-0x1F) or depends on the optimization group (0x80-0xFF).
bool isPlain(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == 0 || b == '\t' || b == '\n' || b == '\r'; }

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

UConverter* converter() {
    thread_local std::unique_ptr<UConverter, ConverterClose> conv = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("LMBCS-1", &status);
        if (U_FAILURE(status)) throw std::runtime_error("the LMBCS-1 converter is not available");
        return std::unique_ptr<UConverter, ConverterClose>(c);
    }();
    ucnv_reset(conv.get());
    return conv.get();
}

}  // namespace

void appendLmbcs(base::Bytes& out, std::string_view utf8) {
    size_t plain = 0;
    while (plain < utf8.size() && isPlain(uint8_t(utf8[plain]))) ++plain;
    out.insert(out.end(), utf8.begin(), utf8.begin() + plain);
    if (plain == utf8.size()) return;

    std::u16string wide = base::utf8ToUtf16(utf8.substr(plain));
    UConverter* c = converter();
    size_t start = out.size();
    // LMBCS needs at most three bytes per UTF-16 code unit (a group byte and two data bytes).
    out.resize(start + wide.size() * 3 + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c, reinterpret_cast<char*>(out.data() + start),
                                int32_t(out.size() - start), wide.data(), int32_t(wide.size()),
                                &status);
    if (U_FAILURE(status)) throw std::runtime_error("text cannot be converted to LMBCS");
    out.resize(start + size_t(n));
}

std::string fromLmbcs(base::ByteView lmbcs) {
    size_t plain = 0;
    while (plain < lmbcs.size() && isPlain(lmbcs[plain])) ++plain;
    std::string out(lmbcs.begin(), lmbcs.begin() + plain);
    if (plain == lmbcs.size()) return out;

    UConverter* c = converter();
    const char* src = reinterpret_cast<const char*>(lmbcs.data() + plain);
    int32_t srcLength = int32_t(lmbcs.size() - plain);
    std::u16string wide(size_t(srcLength) + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, wide.data(), int32_t(wide.size()), src, srcLength, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        wide.assign(size_t(n) + 1, u'\0');
        status = U_ZERO_ERROR;
        ucnv_reset(c);
        n = ucnv_toUChars(c, wide.data(), int32_t(wide.size()), src, srcLength, &status);
    }
    if (U_FAILURE(status)) {
        out += base::cp1252ToUtf8(std::string_view(
            reinterpret_cast<const char*>(lmbcs.data() + plain), lmbcs.size() - plain));
        return out;
    }
    wide.resize(size_t(n));
    out += base::utf16ToUtf8(wide);
    return out;
}

}  // namespace cd::detail
